/*
 * Logs the current taxpayer in to the bureau's service hall from inside the
 * client. The client sets the globals (__taxpayerNo, __secret, __mainUrl,
 * __loginUrlPath; in the single sign-on mode __ssdabh, __shxydm, __sign,
 * __timestamp, __loginType, __loginSubmitUrl, __mainSSOUrl) and calls the
 * page functions below; the client's side is reached through
 * window.external, whose calls return promises.
 */
(function () {
  'use strict';

  function external() {
    return window.external && typeof window.external.SaveSecret === 'function' ? window.external : null;
  }

  function tell(text) {
    var ext = external();
    if (ext) return ext.alert(text);
    var msg = document.getElementById('msg');
    if (msg) msg.textContent = text;
    return Promise.resolve();
  }

  function status(text) {
    var box = document.getElementById('__ovra_status');
    if (!box) {
      box = document.createElement('div');
      box.id = '__ovra_status';
      box.style.cssText = 'position:fixed;left:0;right:0;top:0;z-index:99999;padding:6px 16px;' +
        'background:#1d5fa8;color:#fff;font:14px sans-serif;text-align:center';
      (document.body || document.documentElement).appendChild(box);
    }
    box.textContent = text;
  }

  function fillLoginForm() {
    var no = document.getElementById('nsrsbh');
    var pwd = document.getElementById('password');
    if (no) { no.value = window.__taxpayerNo || ''; no.readOnly = true; }
    if (pwd) pwd.value = window.__secret ? '********' : '';
  }

  // Mode A: the service hall's own login page.
  function loginA() {
    status('正在登录网上办税服务厅，请稍候……');
    fillLoginForm();
    $.ajax({
      url: window.__loginUrlPath,
      type: 'POST',
      dataType: 'json',
      data: { nsrsbh: window.__taxpayerNo, password: window.__secret },
      timeout: 30000
    }).done(function (r) {
      if (r && r.success) {
        var ext = external();
        (ext ? ext.SaveSecret(window.__secret) : Promise.resolve()).then(function () {
          window.location.href = window.__mainUrl;
        });
      } else if (r && r.code === 'SECRET_ERROR') {
        status('登录密码不正确，请输入网上办税服务厅的登录密码。');
        var ext2 = external();
        if (ext2) ext2.OpenSecretInputForm();
      } else {
        status('登录网上办税服务厅失败');
        tell('登录网上办税服务厅失败：' + ((r && r.message) || '未知原因'));
      }
    }).fail(function (xhr, kind) {
      status('登录网上办税服务厅失败');
      var why = xhr && xhr.status ? '网上办税服务厅暂时无法登录（HTTP ' + xhr.status + '），请稍后重新打开。'
        : (kind === 'timeout' ? '网上办税服务厅长时间没有响应，请稍后重新打开。'
          : '无法连接网上办税服务厅，请检查网络连接后重新打开。');
      tell(why);
    });
  }

  window.__modeA_login_init = function () {
    if (typeof $ === 'undefined' || !window.__loginUrlPath) {
      tell('网上办税服务厅登录页面不完整，无法自动登录。');
      return false;
    }
    loginA();
    return true;
  };

  window.__modeA_login = function () {
    loginA();
  };

  function mainReady() {
    status('已通过电子税务局客户端登录');
    setTimeout(function () {
      var box = document.getElementById('__ovra_status');
      if (box) box.parentNode.removeChild(box);
    }, 3000);
    var ext = external();
    if (ext) ext.MaxForm();
  }

  window.__modeA_init_main = function () {
    mainReady();
    return true;
  };

  // Mode B: a local start page, the platform's signed login data.
  window.__modeB_init_login = function () {
    status('正在验证纳税人身份，请稍候……');
    return true;
  };

  window.__modeB_login = function () {
    status('正在登录网上办税服务厅，请稍候……');
    var form = document.createElement('form');
    form.method = 'POST';
    form.action = window.__loginSubmitUrl;
    var fields = {
      nsrsbh: window.__taxpayerNo, ssdabh: window.__ssdabh, shxydm: window.__shxydm,
      sign: window.__sign, timestamp: window.__timestamp, loginType: window.__loginType
    };
    Object.keys(fields).forEach(function (name) {
      var input = document.createElement('input');
      input.type = 'hidden';
      input.name = name;
      input.value = fields[name] || '';
      form.appendChild(input);
    });
    (document.body || document.documentElement).appendChild(form);
    form.submit();
    return true;
  };

  window.__modeB_goto_main = function () {
    status('正在进入网上办税服务厅，请稍候……');
    window.location.href = window.__mainSSOUrl;
    return true;
  };

  window.__modeB_init_main = function () {
    mainReady();
    return true;
  };
})();
