// The e-tax home pages: the newest notices (and risk warnings where the
// page shows them) and the tax-item sync with its progress.
(function () {
  'use strict';
  var o = window.ovra, $ = o.$;
  function fail(e) { o.showError(e && e.message ? e.message : String(e)); }
  // The newest notices of the current taxpayer, from the local copy.
  function load() {
    o.call('comm', 'GetNotices', 5).then(function (t) {
      o.list($('notices'), o.parse(t, []), function (n) {
        return o.item(n.title, n.createdOn, !n.read, function () {
          o.call('comm', 'OpenNotice', n.id).then(load, fail);
        });
      }, '暂无通知公告');
    }, fail);
    if ($('risks')) o.call('comm', 'GetRiskMessages', 5).then(function (t) {
      o.list($('risks'), o.parse(t, []), function (r) {
        return o.item(r.title, (r.createdOn || '').substring(0, 10), !r.read, function () {
          o.call('comm', 'OpenRiskMessage', r.id, native.viewHandle).then(function (v) {
            if (v && v !== 'risk_success' && v !== 'risk_null') o.showError(v);
            load();
          }, fail);
        });
      }, '暂无风险推送');
    }, fail);
  }
  load();
  // Tax items: the client reports its progress through progress(kind, value)
  // while the task runs, then calls complete with the error text.
  var bar = $('taxItemsBar'), row = $('taxItemsProgress'), info = $('taxItemsText'), count = $('taxItemsCount');
  var total = 0;
  window.progress = function (kind, value) {
    if (kind === 'message') { info.textContent = value + ' ... ...'; }
    else if (kind === 'start') { total = Number(value) || 0; bar.max = Math.max(1, total); bar.value = 0; count.textContent = '0 / ' + total; row.classList.remove('hidden'); }
    else if (kind === 'update') { bar.value = Number(value); count.textContent = value + ' / ' + total; }
    else if (kind === 'complete') { bar.value = bar.max; }
  };
  $('taxItemsSync').addEventListener('click', function () {
    var btn = this;
    btn.disabled = true;
    o.showError('');
    o.tasks([function () { return o.call('misc', 'SyncTaxItems', native.viewHandle); }]).then(function (err) {
      btn.disabled = false;
      info.textContent = err ? '同步失败。' : '同步完成，已处理 ' + total + ' 条认定记录。';
    });
  });
})();
