// The taxpayer management page: the taxpayers kept on this computer, the
// import from the tax authority, switching, removing, the bureau login,
// password and taxpayer number, and the current taxpayer's tax items and
// tax days. Every text from the records or the tax authority is shown as
// text, never as HTML.
(function () {
  'use strict';
  var o = window.ovra, $ = o.$, el = o.el;
  var state = { tab: 'list', taxpayers: [], current: null, detailId: '', dialog: null };
  var DEFAULT_LOADING = '数据加载中，请稍候……';

  function handle() { return native.viewHandle; }
  function fail(e) { o.showError(e && e.message ? e.message : String(e)); }
  function showOk(text, button) {
    var bar = $('okBar');
    bar.textContent = text || '';
    if (button) { bar.appendChild(document.createTextNode('　')); bar.appendChild(button); }
    bar.classList.toggle('hidden', !text);
  }
  // A new action of the user: what the last one left on the bars goes.
  function clearBars() { o.showError(''); showOk(''); }
  function loadingText(text) { $('loadingText').textContent = text || DEFAULT_LOADING; }
  function button(text, onClick, cls) {
    var b = el('button', cls || '', text);
    b.type = 'button';
    b.addEventListener('click', onClick);
    return b;
  }

  // One asynchronous action whose "complete" carries a JSON object; resolves
  // with that object, or with {error} when the page stopped waiting.
  function jsonTask(text, start) {
    loadingText(text);
    return o.task(start).then(function (t) {
      loadingText('');
      var r = o.parse(t, null);
      if (!r || typeof r !== 'object' || Array.isArray(r)) return { error: t || '操作失败' };
      return r;
    });
  }
  // One asynchronous action with a bare error text; resolves with it ('' = done).
  function textTask(text, start) {
    loadingText(text);
    return o.tasks([start]).then(function (err) { loadingText(''); return err; });
  }

  // ---- in-page dialog -----------------------------------------------------
  // fields: [{id, label, type, value}]; ok(values) returns an error text to
  // show in the dialog, or nothing to close it and go on.
  function openDialog(title, text, fields, ok) {
    $('dialogTitle').textContent = title;
    var body = $('dialogBody');
    body.textContent = '';
    if (text) body.appendChild(el('p', '', text));
    (fields || []).forEach(function (f) {
      var label = el('label', '', f.label);
      label.htmlFor = 'dlg_' + f.id;
      var input = el('input');
      input.type = f.type || 'text';
      input.id = 'dlg_' + f.id;
      input.maxLength = 100;
      input.value = f.value || '';
      body.appendChild(label);
      body.appendChild(input);
    });
    $('dialogError').textContent = '';
    state.dialog = { fields: fields || [], ok: ok };
    $('dialogMask').classList.remove('hidden');
    var first = body.querySelector('input');
    if (first) first.focus(); else $('dialogOk').focus();
  }
  function closeDialog() {
    state.dialog = null;
    $('dialogMask').classList.add('hidden');
    $('dialogBody').textContent = '';
  }
  function dialogOk() {
    var d = state.dialog;
    if (!d) return;
    var values = {};
    d.fields.forEach(function (f) { values[f.id] = $('dlg_' + f.id).value; });
    var err = d.ok(values);
    if (err) { $('dialogError').textContent = err; return; }
    closeDialog();
  }
  // The client asks the page to close when it switches the taxpayer: the
  // dialog that asked for the switch goes.
  window.closeMe = function () { closeDialog(); };

  // ---- list ---------------------------------------------------------------
  function loadTaxpayers() {
    return o.call('misc', 'GetTaxpayers').then(function (t) {
      state.taxpayers = o.parse(t, []);
      state.current = null;
      state.taxpayers.forEach(function (p) { if (p.current) state.current = p; });
      $('currentLine').textContent = state.current
        ? '当前纳税人：' + state.current.name + '（' + state.current.no + '）'
        : '当前未选择纳税人';
      renderTaxpayers();
    }, fail);
  }

  function renderTaxpayers() {
    var body = $('taxpayers');
    body.textContent = '';
    if (!state.taxpayers.length) {
      var tr = el('tr'), td = el('td', 'empty', '本机还没有纳税人，请点击「导入纳税人」从税务机关导入');
      td.colSpan = 4;
      tr.appendChild(td);
      body.appendChild(tr);
      return;
    }
    state.taxpayers.forEach(function (p) {
      var tr = el('tr', p.current ? 'current' : '');
      tr.setAttribute('data-id', p.id);
      tr.title = '登记序号：' + p.id;
      var name = el('td', 'name', p.name);
      if (p.current) name.appendChild(el('span', 'badge ok', '当前'));
      tr.appendChild(name);
      tr.appendChild(el('td', 'nowrap', p.no));
      tr.appendChild(el('td', 'address', p.address));
      var ops = el('td', 'ops');
      if (!p.current) ops.appendChild(button('切换', function () { switchTaxpayer(p); }, 'primary op-switch'));
      ops.appendChild(button('详情', function () { showDetail(p.id); }, 'op-detail'));
      ops.appendChild(button('登录信息', function () { editLogin(p); }, 'op-login'));
      ops.appendChild(button('修改密码', function () { changePassword(p); }, 'op-password'));
      ops.appendChild(button('修改识别号', function () { changeNumber(p); }, 'op-number'));
      // The current taxpayer stays: switch to another one first.
      if (!p.current) ops.appendChild(button('删除', function () { removeTaxpayer(p); }, 'op-remove'));
      tr.appendChild(ops);
      body.appendChild(tr);
    });
  }

  // ---- import -------------------------------------------------------------
  function importTaxpayer() {
    clearBars();
    var no = $('impNo').value.trim(), user = $('impUser').value.trim(), password = $('impPassword').value;
    if (!no) { o.showError('请输入纳税人识别号'); return; }
    if (!user) { o.showError('请输入注册用户名'); return; }
    if (!password) { o.showError('请输入密码'); return; }
    $('btnDoImport').disabled = true;
    jsonTask('正在从税务机关获取纳税人信息，请稍候……', function () {
      return o.call('misc', 'StartImportTaxpayerTask', handle(), no, user, password);
    }).then(function (r) {
      $('btnDoImport').disabled = false;
      if (r.error) { o.showError(r.error); return; }
      $('impNo').value = ''; $('impUser').value = ''; $('impPassword').value = '';
      $('importForm').classList.add('hidden');
      var imported = { id: r.taxpayerId, name: r.taxpayerName, no: r.taxpayerNo };
      return loadTaxpayers().then(function () {
        showOk('已导入纳税人：' + r.taxpayerName + '（' + r.taxpayerNo + '）',
               button('切换为当前纳税人', function () { switchTaxpayer(imported); }, 'primary'));
      });
    });
  }

  // ---- switch and remove --------------------------------------------------
  function switchTaxpayer(p) {
    clearBars();
    o.call('misc', 'SwitchTaxpayerRequirePassword').then(function (required) {
      if (!required) { doSwitch(p, ''); return; }
      openDialog('切换纳税人', '请输入「' + p.name + '」的电子税务局登录密码。',
        [{ id: 'password', label: '密码', type: 'password' }], function (v) {
          if (!v.password) return '请输入密码';
          doSwitch(p, v.password);
        });
    }, fail);
  }

  function doSwitch(p, password) {
    return o.call('misc', 'SwitchTaxpayer', handle(), p.id, password).then(function () {
      closeDialog();
      return loadTaxpayers().then(function () {
        if (!state.current || state.current.id !== p.id) { o.showError('切换纳税人失败'); return; }
        showOk('已切换到纳税人：' + state.current.name);
        // The new current taxpayer's tax items, fresh from the tax authority.
        return selectTab('items').then(syncItems);
      });
    }, function (e) { closeDialog(); fail(e); });
  }

  function removeTaxpayer(p) {
    clearBars();
    openDialog('删除纳税人', '确定从本机删除纳税人「' + p.name + '」吗？删除后可以重新导入。', [], function () {
      o.call('misc', 'RemoveTaxpayer', p.id).then(function (ok) {
        if (!ok) { o.showError('删除纳税人失败，详细原因已记录在日志中'); return; }
        if (state.detailId === p.id) hideDetail();
        showOk('已删除纳税人：' + p.name);
        return loadTaxpayers();
      }, fail);
    });
  }

  // ---- login, password and number -----------------------------------------
  function editLogin(p) {
    clearBars();
    o.call('misc', 'GetTaxpayerDetail', p.id).then(function (t) {
      var d = o.parse(t, {});
      openDialog('修改登录信息', '「' + p.name + '」的电子税务局注册用户名和密码，保存前将由税务机关验证。',
        [{ id: 'user', label: '注册用户名', value: d.securityLoginId || '' },
         { id: 'password', label: '密码', type: 'password' }], function (v) {
          if (!v.user.trim()) return '请输入注册用户名';
          if (!v.password) return '请输入密码';
          textTask('正在验证注册用户名和密码，请稍候……', function () {
            return o.call('misc', 'ModifyWebUserNameAndPassword', handle(), p.id, v.user.trim(), v.password);
          }).then(function (err) { if (!err) showOk('「' + p.name + '」的登录信息已保存'); });
        });
    }, fail);
  }

  function changePassword(p) {
    clearBars();
    openDialog('修改电子税务局密码', '修改「' + p.name + '」在电子税务局的登录密码。',
      [{ id: 'old', label: '原密码', type: 'password' }, { id: 'new1', label: '新密码', type: 'password' },
       { id: 'new2', label: '确认新密码', type: 'password' }], function (v) {
        if (!v.old) return '请输入原密码';
        if (!v.new1) return '请输入新密码';
        if (v.new1 !== v.new2) return '两次输入的新密码不一致';
        textTask('正在修改密码，请稍候……', function () {
          return o.call('misc', 'ModifyWebUserPassword', handle(), p.id, v.old, v.new1);
        }).then(function (err) { if (!err) showOk('「' + p.name + '」的电子税务局密码已修改'); });
      });
  }

  // Codes of the taxpayer-number change and what the page says for them.
  var NUMBER_ERRORS = { 1: '纳税人识别号输入错误', 2: '密码输入错误', 999: '修改纳税人识别号失败，请稍候再试' };

  function changeNumber(p) {
    clearBars();
    openDialog('修改纳税人识别号', '「' + p.name + '」的新纳税人识别号，以及电子税务局的注册用户名和密码。',
      [{ id: 'no', label: '新纳税人识别号', value: p.no }, { id: 'user', label: '注册用户名' },
       { id: 'password', label: '密码', type: 'password' }], function (v) {
        var no = v.no.trim(), user = v.user.trim();
        if (!no) return '请输入纳税人识别号';
        if (!user) return '请输入注册用户名';
        if (!v.password) return '请输入密码';
        jsonTask('正在验证纳税人识别号，请稍候……', function () {
          return o.call('misc', 'ModifyTaxpayerNo', handle(), p.id, no, user, v.password);
        }).then(function (r) {
          var code = r.errorCode;
          if (code === 0) {
            showOk('「' + p.name + '」的纳税人识别号已修改为 ' + no);
            return loadTaxpayers();
          }
          o.showError(r.error || NUMBER_ERRORS[code] || ('修改纳税人识别号失败（' + code + '）'));
        });
      });
  }

  // ---- detail -------------------------------------------------------------
  var DETAIL_FIELDS = [
    ['nsrmc', '纳税人名称'], ['nsrsbh', '纳税人识别号'], ['djxh', '登记序号'], ['nsrmcEx', '纳税人简称'],
    ['nsrmcPinyin', '名称拼音首字母'], ['securityLoginId', '注册用户名'], ['fddbrxm', '法定代表人'],
    ['lxdh', '联系电话'], ['address', '地址'], ['zcdz', '注册地址'], ['scjydz', '生产经营地址'],
    ['hyDm', '行业'], ['swjgDm', '主管税务机关'], ['zgswskfjDm', '主管税务所（科、分局）'], ['ssdabh', '税收档案编号']
  ];

  function showDetail(id) {
    clearBars();
    return o.call('misc', 'GetTaxpayerDetail', id).then(function (t) {
      var d = o.parse(t, {});
      if (!d.djxh) { hideDetail(); o.showError('该纳税人已不存在'); return; }
      state.detailId = id;
      $('detailTitle').textContent = '纳税人详情：' + (d.nsrmc || '');
      var dl = $('detail');
      dl.textContent = '';
      var industry = d.hyDm ? o.call('misc', 'GetDictItemText', 'dm_gy_hy', d.hyDm) : Promise.resolve('');
      return industry.then(function (name) {
        DETAIL_FIELDS.forEach(function (f) {
          var value = d[f[0]] === undefined || d[f[0]] === null ? '' : String(d[f[0]]);
          if (f[0] === 'hyDm' && name) value = name + '（' + value + '）';
          dl.appendChild(el('dt', '', f[1]));
          dl.appendChild(el('dd', '', value || '—'));
        });
        $('detailCard').classList.remove('hidden');
        $('detailCard').scrollIntoView({ block: 'nearest' });
      });
    }, fail);
  }
  function hideDetail() { state.detailId = ''; $('detailCard').classList.add('hidden'); }

  function syncBasic() {
    var id = state.detailId;
    if (!id) return;
    clearBars();
    textTask('正在从税务机关同步基础信息，请稍候……', function () {
      return o.call('misc', 'SyncTaxpayerBasicData', handle(), id);
    }).then(function (err) {
      if (!err) showOk('基础信息已同步');
      return Promise.all([loadTaxpayers(), showDetail(id)]);
    });
  }

  // ---- tax items ----------------------------------------------------------
  // Two lines in one cell: the first as it is, the second muted.
  function twoLines(first, second) {
    var td = el('td');
    td.appendChild(el('div', 'first', first || '—'));
    if (second) td.appendChild(el('div', 'muted', second));
    return td;
  }
  function itemRow(item, cls) {
    var tr = el('tr', cls);
    tr.appendChild(twoLines(item.zsxmMc || item.zsxmDm, item.zspmMc));
    tr.appendChild(el('td', '', item.zfsbz));
    tr.appendChild(twoLines((item.rdyxqq || '').substring(0, 10), '至 ' + (item.rdyxqz || '').substring(0, 10)));
    [item.sldwse, item.nsqxMc, item.sbqxMc, item.jkqxMc, item.rdrq]
      .forEach(function (v) { tr.appendChild(el('td', 'wrap', v || '—')); });
    return tr;
  }

  function loadItems() {
    $('itemsOwner').textContent = state.current ? '（' + state.current.name + '）' : '';
    return o.call('misc', 'GetTaxItems', '').then(function (t) {
      var groups = o.parse(t, []), body = $('taxItems');
      body.textContent = '';
      if (!groups.length) {
        var tr = el('tr'), td = el('td', 'empty', '暂无税费种认定信息，请点击「从税务机关同步」');
        td.colSpan = 8;
        tr.appendChild(td);
        body.appendChild(tr);
        return;
      }
      groups.forEach(function (g) {
        // Surtaxes whose main tax is not among the valid items come in a
        // group of their own without a main tax.
        if (g.id === undefined) {
          (g.items || []).forEach(function (s) {
            var tr = itemRow(s, 'orphan');
            tr.title = '未找到对应的主税';
            body.appendChild(tr);
          });
          return;
        }
        body.appendChild(itemRow(g, 'master'));
        (g.items || []).forEach(function (s) { body.appendChild(itemRow(s, 'sub')); });
      });
    }, fail);
  }

  var total = 0;
  window.progress = function (kind, value) {
    var row = $('itemsProgress'), bar = $('itemsBar'), count = $('itemsCount');
    if (kind === 'message') { loadingText(value + '，请稍候……'); }
    else if (kind === 'start') { total = Number(value) || 0; bar.max = Math.max(1, total); bar.value = 0; count.textContent = '0 / ' + total; row.classList.remove('hidden'); }
    else if (kind === 'update') { bar.value = Number(value); count.textContent = value + ' / ' + total; }
    else if (kind === 'complete') { bar.value = bar.max; }
  };

  function syncItems() {
    $('btnSyncItems').disabled = true;
    return textTask('正在同步税费种认定信息，请稍候……', function () {
      return o.call('misc', 'SyncTaxItems', handle());
    }).then(function (err) {
      $('btnSyncItems').disabled = false;
      return loadItems().then(function () { return err; });
    });
  }

  // ---- tax days -----------------------------------------------------------
  // "1,2,3,10" -> "1日至3日、10日"
  function describeDays(days) {
    var parts = [], i = 0;
    while (i < days.length) {
      var j = i;
      while (j + 1 < days.length && days[j + 1] === days[j] + 1) j++;
      parts.push(j > i ? days[i] + '日至' + days[j] + '日' : days[i] + '日');
      i = j + 1;
    }
    return parts.join('、');
  }

  function loadDays() {
    var month = Number($('daysMonth').value), now = new Date(), year = now.getFullYear();
    $('daysYear').textContent = '（' + year + '年）';
    return o.call('misc', 'GetTaxDays', month).then(function (t) {
      var days = String(t || '').split(',').map(function (s) { return Number(s.trim()); })
        .filter(function (n) { return n >= 1 && n <= 31 && Math.floor(n) === n; })
        .sort(function (a, b) { return a - b; });
      var last = new Date(year, month, 0).getDate();
      days = days.filter(function (n, k) { return n <= last && days.indexOf(n) === k; });
      $('daysText').textContent = days.length
        ? month + '月申报纳税期：' + describeDays(days) + '（共' + days.length + '天）'
        : month + '月没有申报纳税期';
      var cal = $('calendar');
      cal.textContent = '';
      ['一', '二', '三', '四', '五', '六', '日'].forEach(function (d) { cal.appendChild(el('div', 'head', d)); });
      var lead = (new Date(year, month - 1, 1).getDay() + 6) % 7;
      for (var b = 0; b < lead; b++) cal.appendChild(el('div', 'blank'));
      for (var d = 1; d <= last; d++) {
        var cls = days.indexOf(d) >= 0 ? 'taxday' : '';
        if (month === now.getMonth() + 1 && d === now.getDate()) cls += ' today';
        cal.appendChild(el('div', cls, d));
      }
    }, fail);
  }

  function stepMonth(delta) {
    var m = Number($('daysMonth').value) + delta;
    if (m < 1 || m > 12) return;
    $('daysMonth').value = String(m);
    loadDays();
  }

  // ---- tabs ---------------------------------------------------------------
  function selectTab(tab) {
    state.tab = tab;
    Array.prototype.forEach.call($('mainTabs').querySelectorAll('a'), function (a) {
      a.classList.toggle('active', a.getAttribute('data-tab') === tab);
    });
    ['list', 'items', 'days'].forEach(function (t) { $('tab-' + t).classList.toggle('hidden', t !== tab); });
    return tab === 'list' ? loadTaxpayers() : tab === 'items' ? loadItems() : loadDays();
  }

  function init() {
    $('mainTabs').addEventListener('click', function (e) {
      var t = e.target.getAttribute && e.target.getAttribute('data-tab');
      if (t) { clearBars(); selectTab(t); }
    });
    $('btnImport').addEventListener('click', function () {
      clearBars();
      selectTab('list');
      $('importForm').classList.remove('hidden');
      $('impNo').focus();
    });
    $('btnRefresh').addEventListener('click', function () { clearBars(); selectTab(state.tab); });
    $('btnDoImport').addEventListener('click', importTaxpayer);
    $('btnCancelImport').addEventListener('click', function () { clearBars(); $('importForm').classList.add('hidden'); });
    $('btnCloseDetail').addEventListener('click', hideDetail);
    $('btnSyncBasic').addEventListener('click', syncBasic);
    $('btnSyncItems').addEventListener('click', function () { clearBars(); syncItems(); });
    $('dialog').addEventListener('submit', dialogOk);
    $('dialogCancel').addEventListener('click', closeDialog);
    document.addEventListener('keydown', function (e) { if (e.key === 'Escape' && state.dialog) closeDialog(); });
    $('btnPrevMonth').addEventListener('click', function () { stepMonth(-1); });
    $('btnNextMonth').addEventListener('click', function () { stepMonth(1); });
    for (var m = 1; m <= 12; m++) {
      var opt = el('option', '', m + '月');
      opt.value = String(m);
      $('daysMonth').appendChild(opt);
    }
    $('daysMonth').value = String(new Date().getMonth() + 1);
    $('daysMonth').addEventListener('change', loadDays);
    window.pageReady = loadTaxpayers().then(function () { return true; }, function () { return true; });
  }
  init();
})();
