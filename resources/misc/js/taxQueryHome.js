// The tax-query home: the query modules by group and the twelve-month chart
// of declarations and payments. The client calls drawGraph() when the chart
// data is ready. The chart library is fetched only once the page has shown
// its first frame, so that the page is on screen before the chart is drawn.
(function () {
  'use strict';
  var o = window.ovra, $ = o.$, el = o.el;
  var GROUPS = { sbns: '申报纳税', djxx: '登记信息', fpxx: '发票信息', fpsyxx: '发票使用信息' };
  var kind = 'bar', chart = null, data = null;
  function fail(e) { o.showError(e && e.message ? e.message : String(e)); }

  function loadModules() {
    return native.view.GetTaxQueryModules().then(function (t) {
      var modules = o.parse(t, []), box = $('groups'), byGroup = {}, order = [];
      modules.forEach(function (m) {
        if (!byGroup[m.groupId]) { byGroup[m.groupId] = []; order.push(m.groupId); }
        byGroup[m.groupId].push(m);
      });
      box.textContent = '';
      if (!order.length) box.appendChild(el('div', 'muted', '暂无可用的查询功能'));
      order.forEach(function (g) {
        var div = el('div', 'group');
        div.appendChild(el('h3', '', GROUPS[g] || g));
        byGroup[g].forEach(function (m) {
          var a = el('a', 'module', m.title);
          a.dataset.module = m.moduleId;
          a.addEventListener('click', function () { native.view.LoadQueryModule(m.moduleId).catch(fail); });
          div.appendChild(a);
        });
        box.appendChild(div);
      });
    }, fail);
  }

  // Settles after the page's first frame, or after a short while when the
  // view is not on screen and no frame comes.
  var firstFrame = new Promise(function (resolve) {
    requestAnimationFrame(function () { setTimeout(resolve, 0); });
    setTimeout(resolve, 300);
  });
  var chartLibrary = firstFrame.then(function () {
    if (typeof Chart !== 'undefined') return;
    return new Promise(function (resolve, reject) {
      var s = document.createElement('script');
      s.src = '../js/lib/chart.min.js';
      s.onload = resolve;
      s.onerror = function () { reject(new Error('图表组件加载失败')); };
      document.head.appendChild(s);
    });
  });

  function render() {
    if (!data || typeof Chart === 'undefined') return;
    var sb = (data.SB12 && data.SB12.items) || [], jk = (data.JK12 && data.JK12.items) || [];
    var labels = sb.map(function (i) { return i.m + '月'; });
    var sets = [
      { label: '申报税额', data: sb.map(function (i) { return Number(i.e) || 0; }), backgroundColor: 'rgba(29,95,168,.75)', borderColor: '#1d5fa8' },
      { label: '缴款金额', data: jk.map(function (i) { return Number(i.e) || 0; }), backgroundColor: 'rgba(47,138,76,.7)', borderColor: '#2f8a4c' }
    ];
    if (chart) chart.destroy();
    chart = new Chart($('chart'), {
      type: kind,
      data: { labels: labels, datasets: sets },
      options: { responsive: true, maintainAspectRatio: false, animation: false,
                 plugins: { legend: { position: 'top' } },
                 scales: { y: { beginAtZero: true } } }
    });
    var total = sets[0].data.concat(sets[1].data).reduce(function (a, b) { return a + b; }, 0);
    $('chartNote').textContent = total > 0 ? '统计期间：' + labels[0] + '至' + labels[labels.length - 1] + '（按申报日期、缴款日期统计）'
                                           : '近十二个月暂无申报和缴款数据';
    window.chartDrawn = (window.chartDrawn || 0) + 1;
  }

  // Called by the client when the chart data is ready.
  window.drawGraph = function () {
    return Promise.all([native.view.GetGraphData(), chartLibrary])
      .then(function (r) { data = o.parse(r[0], null); render(); }, fail);
  };

  Array.prototype.forEach.call($('chartKind').querySelectorAll('a'), function (a) {
    a.addEventListener('click', function () {
      kind = a.dataset.kind;
      Array.prototype.forEach.call($('chartKind').querySelectorAll('a'), function (b) { b.classList.toggle('active', b === a); });
      render();
    });
  });
  // The chart does not wait for the module list: both are asked at once.
  window.pageReady = Promise.all([loadModules(), window.drawGraph()]);
})();
