// The e-tax home's declaring and paying tiles: the certificate-key check
// before declaring or paying, the payment vouchers, the personal-income-tax
// client and the social-insurance declaration site. Every asynchronous
// action runs under the loading overlay; its "complete" text (or object)
// decides what the page shows.
(function () {
  'use strict';
  var o = window.ovra, $ = o.$;
  if (!$('lambdaTiles')) return;

  function showInfo(text) {
    var bar = $('infoBar');
    bar.textContent = text || '';
    bar.classList.toggle('hidden', !text);
  }
  function fail(e) { o.showError(e && e.message ? e.message : String(e)); }
  function begin() { o.showError(''); showInfo(''); $('voucherRow').classList.add('hidden'); }
  function checkCA() { return o.tasks([function () { return o.call('lambda', 'CheckCA', native.viewHandle); }]); }

  $('tileDeclare').addEventListener('click', function () {
    begin();
    Promise.all([o.call('lambda', 'AllowSubmitDeclaration'), o.call('lambda', 'CheckCAOnDeclare')]).then(function (r) {
      if (!r[0]) { o.showError('当前纳税人暂不允许申报'); return; }
      if (!r[1]) { showInfo('无需校验优Key，可以办理申报。'); return; }
      checkCA().then(function (err) { if (!err) showInfo('优Key校验通过，可以办理申报。'); });
    }, fail);
  });

  $('tilePay').addEventListener('click', function () {
    begin();
    Promise.all([o.call('lambda', 'AllowPayment'), o.call('lambda', 'CheckCAOnPayment')]).then(function (r) {
      if (!r[0]) { o.showError('当前纳税人暂不允许缴款'); return; }
      var ready = function () { showInfo('可以办理缴款，缴款后可打印缴税凭证。'); $('voucherRow').classList.remove('hidden'); };
      if (!r[1]) { ready(); return; }
      checkCA().then(function (err) { if (!err) { ready(); showInfo('优Key校验通过，可以办理缴款，缴款后可打印缴税凭证。'); } });
    }, fail);
  });

  $('tilePit').addEventListener('click', function () {
    begin();
    o.tasks([function () { return o.call('lambda', 'PersonalIncomeTaxDeclareEntry', native.viewHandle); }])
      .then(function (err) { if (!err) showInfo('个税申报客户端已启动。'); });
  });

  // "complete" carries an object here: {"error"} or {"url","token"}.
  $('tileSbf').addEventListener('click', function () {
    begin();
    o.task(function () { return o.call('lambda', 'SocialInsurancePremiumsDeclareEntry', native.viewHandle); })
      .then(function (text) {
        if (text === o.CANCELLED) return;
        var r = o.parse(text, null);
        if (!r) { o.showError(text); return; }
        if (r.url) {
          o.call('lambda', 'OpenSocialInsurancePremiumsDeclareWrapper', r.url, r.token)
            .then(function () { showInfo('已打开社保费申报系统。'); }, fail);
        } else if (r.error) {
          o.showError(r.error);
        } else {
          showInfo('已在浏览器中打开社保费申报系统。');
        }
      });
  });

  // The demo voucher of the current taxpayer's latest payment.
  function voucher(forPerson) {
    return o.call('misc', 'GetTaxpayers').then(function (t) {
      var list = o.parse(t, []), me = list.filter(function (x) { return x.current; })[0] || list[0] || {};
      var today = new Date(), d = today.getFullYear() + '-' + ('0' + (today.getMonth() + 1)).slice(-2) + '-' + ('0' + today.getDate()).slice(-2);
      return JSON.stringify({
        pzxh: '3' + String(Date.now()).slice(-14), date: d,
        payerName: me.name || '', payerNo: me.no || '', payerAccount: '6222 0210 0112 3456 789',
        bankName: '中国工商银行营业部', taxOffice: '国家税务总局主管税务所', treasury: '国家金库支库',
        items: forPerson
          ? [{ zsxmMc: '个人所得税', zspmMc: '工资薪金所得', skssqq: d.slice(0, 8) + '01', skssqz: d, amount: '356.40' }]
          : [{ zsxmMc: '增值税', zspmMc: '销售货物', skssqq: d.slice(0, 8) + '01', skssqz: d, amount: '12580.00' },
             { zsxmMc: '城市维护建设税', zspmMc: '市区（增值税附征）', skssqq: d.slice(0, 8) + '01', skssqz: d, amount: '880.60' }]
      });
    });
  }
  $('printVoucher').addEventListener('click', function () {
    voucher(false).then(function (data) { return o.call('lambda', 'BankPaymentVoucherPrint', data); }).catch(fail);
  });
  $('printVoucherPerson').addEventListener('click', function () {
    voucher(true).then(function (data) { return o.call('lambda', 'BankPaymentVoucherPrintForPerson', data); }).catch(fail);
  });
})();
