// The local users page: lists the users of this computer and lets the
// administrator add, change and remove them, set a password and switch to
// another user. Every action of the "user" namespace answers at once; the
// writing ones answer an error text (empty on success). Names are shown as
// text, never as HTML; passwords are never kept beyond the form.
(function () {
  'use strict';
  var o = window.ovra, $ = o.$, el = o.el;
  var state = { me: null, users: [], target: null };
  var forms = ['editForm', 'passwordForm', 'switchForm', 'removeForm'];

  function showInfo(text) {
    var bar = $('infoBar');
    bar.textContent = text || '';
    bar.classList.toggle('hidden', !text);
  }

  function clearBars() { o.showError(''); showInfo(''); }

  function fail(e) { o.showError(String(e && e.message || e)); }

  function displayName(u) { return u.name || u.loginId || ''; }

  // The zero date stands for a record without a creation time.
  function created(text) {
    if (!text || text.indexOf('1899-12-30') === 0) return '';
    return text.substring(0, 16);
  }

  function closeForms() {
    forms.forEach(function (id) { $(id).classList.add('hidden'); });
    Array.prototype.forEach.call(document.querySelectorAll('input[type=password]'), function (i) { i.value = ''; });
    state.target = null;
  }

  function openForm(id, focus) {
    closeForms();
    $(id).classList.remove('hidden');
    if (focus) $(focus).focus();
  }

  // ---- who is logged in -----------------------------------------------------
  function loadMe() {
    return o.call('user', 'GetCurrentUserDetail').then(function (t) {
      var me = o.parse(t, {});
      state.me = me;
      $('meName').textContent = displayName(me);
      $('meLogin').textContent = me.loginId || '';
      $('meRole').textContent = me.isAdmin ? '系统管理员' : '普通用户';
      var allowed = !!me.isAdmin;
      $('denied').classList.toggle('hidden', allowed);
      $('listCard').classList.toggle('hidden', !allowed);
      $('btnAdd').disabled = !allowed;
      $('btnReload').disabled = !allowed;
      if (!allowed) closeForms();
      return allowed;
    });
  }

  // ---- the list -------------------------------------------------------------
  function button(text, cls, onClick) {
    var b = el('button', cls || '', text);
    b.type = 'button';
    b.addEventListener('click', function () { clearBars(); onClick(); });
    return b;
  }

  function render(users) {
    var body = $('users');
    body.textContent = '';
    if (!users.length) {
      var tr = el('tr');
      var td = el('td', 'empty', '暂无其他本机用户，点击“新增用户”添加');
      td.colSpan = 5;
      tr.appendChild(td);
      body.appendChild(tr);
      return;
    }
    users.forEach(function (u) {
      var isMe = state.me && u.id === state.me.id;
      var tr = el('tr', isMe ? 'current' : '');
      var login = el('td', '', u.loginId);
      if (isMe) login.appendChild(el('span', 'badge ok', '当前用户'));
      tr.appendChild(login);
      tr.appendChild(el('td', '', u.name));
      tr.appendChild(el('td', '', u.nickName));
      tr.appendChild(el('td', 'muted', created(u.createdOn)));
      var ops = el('td', 'ops');
      ops.appendChild(button('编辑', '', function () { editUser(u.id); }));
      ops.appendChild(button('修改密码', '', function () { askPassword(u); }));
      if (!isMe) {
        ops.appendChild(button('切换为此用户', '', function () { askSwitch(u); }));
        ops.appendChild(button('删除', 'danger', function () { askRemove(u); }));
      }
      tr.appendChild(ops);
      body.appendChild(tr);
    });
  }

  function loadUsers() {
    return o.call('user', 'GetUsers').then(function (t) {
      state.users = o.parse(t, []);
      render(state.users);
    });
  }

  function reload() {
    return loadMe().then(function (allowed) { return allowed ? loadUsers() : null; }).catch(fail);
  }

  // ---- add and edit ---------------------------------------------------------
  function fillEdit(u) {
    $('fLoginId').value = u ? u.loginId || '' : '';
    $('fName').value = u ? u.name || '' : '';
    $('fNickName').value = u ? u.nickName || '' : '';
    $('newPasswordFields').classList.toggle('hidden', !!u);
    $('editTitle').textContent = u ? '编辑用户' : '新增用户';
    $('editHint').textContent = u ? '密码请通过“修改密码”设置。' : '';
  }

  function addUser() {
    openForm('editForm', 'fLoginId');
    fillEdit(null);
  }

  function editUser(id) {
    o.call('user', 'GetUserDetail', id).then(function (t) {
      var u = o.parse(t, {});
      if (!u.id) { o.showError('该用户已不存在'); return loadUsers(); }
      openForm('editForm', 'fName');
      state.target = u;
      fillEdit(u);
    }).catch(fail);
  }

  function saveUser() {
    clearBars();
    var u = state.target;
    var data = {
      id: u ? u.id : '',
      loginId: $('fLoginId').value.trim(),
      name: $('fName').value.trim(),
      nickName: $('fNickName').value.trim()
    };
    if (!data.loginId) { o.showError('请输入登录名'); return; }
    if (!data.name) { o.showError('请输入姓名'); return; }
    if (!u) {
      var pw = $('fPassword').value;
      if (!pw) { o.showError('请输入密码'); return; }
      if (pw !== $('fPassword2').value) { o.showError('两次输入的密码不一致'); return; }
      data.password = pw;
    }
    o.call('user', 'SaveUserData', JSON.stringify(data)).then(function (error) {
      if (error) { o.showError(error); return; }
      closeForms();
      showInfo((u ? '已保存用户“' : '已新增用户“') + data.name + '”');
      return reload();
    }).catch(fail);
  }

  // ---- password -------------------------------------------------------------
  function askPassword(u) {
    openForm('passwordForm', 'pwNew');
    state.target = u;
    $('pwUser').textContent = displayName(u) + '（' + u.loginId + '）';
  }

  function savePassword() {
    clearBars();
    var u = state.target, pw = $('pwNew').value;
    if (!pw) { o.showError('请输入新密码'); return; }
    if (pw !== $('pwNew2').value) { o.showError('两次输入的新密码不一致'); return; }
    o.call('user', 'ChangePassword', u.id, '', pw).then(function (error) {
      if (error) { o.showError(error); return; }
      closeForms();
      showInfo('已修改用户“' + displayName(u) + '”的密码');
    }).catch(fail);
  }

  // ---- switch ---------------------------------------------------------------
  function askSwitch(u) {
    openForm('switchForm', 'swPassword');
    state.target = u;
    $('swUser').textContent = displayName(u) + '（' + u.loginId + '）';
  }

  function switchUser() {
    clearBars();
    var u = state.target, pw = $('swPassword').value;
    if (!pw) { o.showError('请输入密码'); return; }
    o.call('user', 'SwitchUser', u.id, pw).then(function (error) {
      $('swPassword').value = '';
      if (error) { o.showError(error); return; }
      closeForms();
      showInfo('已切换为用户“' + displayName(u) + '”');
      return reload();
    }).catch(fail);
  }

  // ---- remove ---------------------------------------------------------------
  function askRemove(u) {
    openForm('removeForm');
    state.target = u;
    $('rmUser').textContent = displayName(u) + '（' + u.loginId + '）';
  }

  function removeUser() {
    clearBars();
    var u = state.target;
    o.call('user', 'RemoveUser', u.id).then(function () {
      closeForms();
      showInfo('已删除用户“' + displayName(u) + '”');
      return loadUsers();
    }).catch(fail);
  }

  function init() {
    $('btnAdd').addEventListener('click', function () { clearBars(); addUser(); });
    $('btnReload').addEventListener('click', function () { clearBars(); closeForms(); reload(); });
    var submit = { editForm: saveUser, passwordForm: savePassword, switchForm: switchUser, removeForm: removeUser };
    forms.forEach(function (id) {
      $(id).addEventListener('submit', function (e) { e.preventDefault(); submit[id](); });
      $(id).querySelector('[data-close]').addEventListener('click', function () { clearBars(); closeForms(); });
    });
    window.pageReady = reload().then(function () { return true; });
  }
  init();
})();
