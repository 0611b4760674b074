// One query page of the tax-query function. A page describes its query:
//   ovraQuery({ queryId, title, fields: [{name, title, num}],
//               conditions: [{name, title, type: 'date'|'taxItem'|'text', value}] })
// and gets the conditions, the result table with paging, a loading state
// while the client asks the platform, and the empty and error states.
(function () {
  'use strict';
  var o = window.ovra, $ = o.$, el = o.el;

  function isoDate(d) { return d.toISOString().substring(0, 10); }

  window.ovraQuery = function (cfg) {
    var pageSize = cfg.pageSize || 20, pageNow = 1, pageCount = 0, recordCount = 0;
    var form = $('conditions');
    cfg.conditions.forEach(function (c) {
      var box = el('div');
      box.appendChild(el('label', '', c.title));
      var input;
      if (c.type === 'taxItem') {
        input = el('select');
        input.appendChild(new Option('全部', ''));
        native.view.GetCurrentTaxpayerTaxItems().then(function (t) {
          o.parse(t, []).forEach(function (i) { input.appendChild(new Option(i.text || i.value, i.value)); });
        });
      } else {
        input = el('input');
        input.type = c.type === 'date' ? 'date' : 'text';
        if (c.value) input.value = c.value;
      }
      input.id = 'c_' + c.name;
      box.appendChild(input);
      form.appendChild(box);
    });
    var go = el('div');
    var btn = el('button', 'primary', '查询');
    btn.id = 'btnQuery';
    btn.type = 'button';
    go.appendChild(btn);
    form.appendChild(go);

    var head = $('resultHead');
    var tr = el('tr');
    tr.appendChild(el('th', '', '序号'));
    cfg.fields.forEach(function (f) { tr.appendChild(el('th', f.num ? 'num' : '', f.title)); });
    head.appendChild(tr);

    function conditions() {
      var c = {};
      cfg.conditions.forEach(function (x) { c[x.name] = $('c_' + x.name).value; });
      return c;
    }

    function show(result) {
      var body = $('resultBody');
      body.textContent = '';
      var rows = result.rows || [];
      if (!rows.length) {
        var r = el('tr', 'empty'), td = el('td', '', result.error ? '查询失败' : '没有符合条件的记录');
        td.colSpan = cfg.fields.length + 1;
        r.appendChild(td);
        body.appendChild(r);
      }
      rows.forEach(function (row, i) {
        var r = el('tr');
        r.appendChild(el('td', '', (pageNow - 1) * pageSize + i + 1));
        cfg.fields.forEach(function (f) { r.appendChild(el('td', f.num ? 'num' : '', row[f.name])); });
        body.appendChild(r);
      });
      pageCount = result.pageCount || 0;
      recordCount = result.recordCount || 0;
      $('pageInfo').textContent = '共 ' + recordCount + ' 条，第 ' + (pageCount ? pageNow : 0) + ' / ' + pageCount + ' 页';
      $('btnFirst').disabled = $('btnPrev').disabled = pageNow <= 1;
      $('btnNext').disabled = $('btnLast').disabled = pageNow >= pageCount;
    }

    function run(page) {
      pageNow = page;
      o.showError('');
      btn.disabled = true;
      var fields = cfg.fields.map(function (f) { return f.name; }).join(',');
      return o.task(function () {
        return native.view.Query(native.viewHandle, cfg.queryId, JSON.stringify(conditions()), fields, pageNow, pageSize);
      }).then(function (text) {
        btn.disabled = false;
        var result = o.parse(text, null);
        if (!result) { show({ rows: [] }); o.showError(text || '查询失败'); return; }
        show(result);
        if (result.error) o.showError(result.error);
        window.queryDone = (window.queryDone || 0) + 1;
      });
    }

    btn.addEventListener('click', function () { run(1); });
    $('btnFirst').addEventListener('click', function () { run(1); });
    $('btnPrev').addEventListener('click', function () { run(Math.max(1, pageNow - 1)); });
    $('btnNext').addEventListener('click', function () { run(Math.min(pageCount, pageNow + 1)); });
    $('btnLast').addEventListener('click', function () { run(pageCount); });
    show({ rows: [], pageCount: 0, recordCount: 0 });
    window.pageReady = run(1);
  };

  // Default date range: the last year.
  window.ovraQuery.yearAgo = function () { var d = new Date(); d.setFullYear(d.getFullYear() - 1); return isoDate(d); };
  window.ovraQuery.today = function () { return isoDate(new Date()); };
})();
