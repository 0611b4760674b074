/*
 * Added to the client service hall's main page once the login went
 * through: marks the page as opened from the client.
 */
(function () {
  'use strict';
  window.__init = function () {
    var bar = document.createElement('div');
    bar.id = '__ovra_status';
    bar.style.cssText = 'padding:6px 16px;background:#1d5fa8;color:#fff;font:14px sans-serif;text-align:center';
    bar.textContent = '已通过电子税务局客户端登录';
    document.body.insertBefore(bar, document.body.firstChild);
    return true;
  };
})();
