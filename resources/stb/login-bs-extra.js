/*
 * Added to the client service hall's login page: logs the current taxpayer
 * in with the secret the client hands over (__taxpayerNo, __secret,
 * __mainUrl, __loginUrlPath) and reports back through window.external.
 */
(function () {
  'use strict';

  function ext() {
    return window.external && typeof window.external.SaveSecret === 'function' ? window.external : null;
  }

  function say(text) {
    var msg = document.getElementById('msg');
    if (msg) msg.textContent = text;
  }

  function login() {
    var no = document.getElementById('nsrsbh');
    if (no) { no.value = window.__taxpayerNo || ''; no.readOnly = true; }
    say('正在登录，请稍候……');
    $.ajax({
      url: window.__loginUrlPath,
      type: 'POST',
      dataType: 'json',
      data: { nsrsbh: window.__taxpayerNo, password: window.__secret },
      timeout: 30000
    }).done(function (r) {
      if (r && r.success) {
        // Remembered for the hall's own pages: the taxpayer last logged in.
        $.cookie('ovra_client_taxpayer', window.__taxpayerNo, { path: '/' });
        var e = ext();
        (e ? e.SaveSecret(window.__secret) : Promise.resolve()).then(function () {
          window.location.href = window.__mainUrl;
        });
      } else if (r && r.code === 'SECRET_ERROR') {
        say('登录密码不正确');
        var e2 = ext();
        if (e2) e2.OpenSecretInputForm();
      } else {
        var text = '登录办税服务厅失败：' + ((r && r.message) || '未知原因');
        say(text);
        var e3 = ext();
        if (e3) e3.alert(text);
      }
    }).fail(function (xhr) {
      var text = xhr && xhr.status ? '办税服务厅暂时无法登录（HTTP ' + xhr.status + '），请稍后重新打开。'
        : '无法连接办税服务厅，请检查网络连接后重新打开。';
      say(text);
      var e = ext();
      if (e) e.alert(text);
    });
  }

  window.__init = function () {
    if (typeof $ === 'undefined' || typeof $.cookie !== 'function') {
      say('登录页面不完整，无法自动登录。');
      return false;
    }
    login();
    return true;
  };

  window.__relogin = function () {
    login();
  };
})();
