// Shared by the communication pages: calls into the client, the task queue
// that waits for the client's "complete", the loading indicator and the
// error bar. Texts from the tax authority are shown as text, never as HTML.
(function () {
  'use strict';

  var pending = [];   // tasks waiting for their "complete", in order
  var busy = 0;

  function $(id) { return document.getElementById(id); }

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  function parse(text, empty) {
    if (text === null || text === undefined || text === '') return empty;
    try { return JSON.parse(text); } catch (e) { return empty; }
  }

  function setLoading(on) {
    busy += on ? 1 : -1;
    var box = $('loading');
    if (box) box.classList.toggle('hidden', busy <= 0);
  }

  function showError(text) {
    var bar = $('errorBar');
    if (!bar) return;
    bar.textContent = text || '';
    bar.classList.toggle('hidden', !text);
  }

  // Runs one asynchronous action; resolves with the text of its "complete"
  // (empty on success). Tasks run one after another so that each
  // "complete" belongs to the task that is running.
  var chain = Promise.resolve();
  function task(start) {
    var run = function () {
      return new Promise(function (resolve) {
        setLoading(true);
        var done = function (text) { setLoading(false); resolve(text || ''); };
        pending.push(done);
        // The action answers at once; its "complete" may even come first.
        Promise.resolve().then(start).catch(function (err) {
          var i = pending.indexOf(done);
          if (i >= 0) { pending.splice(i, 1); done(String(err && err.message || err)); }
        });
      });
    };
    var p = chain.then(run);
    chain = p.then(function () {}, function () {});
    return p;
  }

  // Runs tasks in order; shows the first error, resolves with it ('' when all went well).
  function tasks(starts) {
    var firstError = '';
    var p = Promise.resolve();
    starts.forEach(function (start) {
      p = p.then(function () { return task(start); }).then(function (text) {
        if (text && !firstError) firstError = text;
      });
    });
    return p.then(function () { showError(firstError); return firstError; });
  }

  window.completeLog = [];
  // Called by the client with exactly one text when an asynchronous action ends.
  window.complete = function (text) {
    window.completeLog.push(text);
    var done = pending.shift();
    if (done) done(text);
    else if (text) showError(text);
  };
  window.closeMe = function () { window.close(); };

  function call(ns, action) {
    var args = Array.prototype.slice.call(arguments, 2);
    return native[ns][action].apply(null, args);
  }

  function list(ul, rows, render, emptyText) {
    ul.textContent = '';
    if (!rows.length) { ul.appendChild(el('li', 'empty', emptyText)); return; }
    rows.forEach(function (row) { ul.appendChild(render(row)); });
  }

  function item(title, meta, unread, onClick) {
    var li = el('li', unread ? 'unread' : '');
    li.appendChild(el('span', 'title', title));
    if (meta) li.appendChild(el('span', 'meta', meta));
    li.title = title || '';
    if (onClick) li.addEventListener('click', onClick);
    return li;
  }

  window.ovra = { $: $, el: el, parse: parse, task: task, tasks: tasks, call: call, list: list, item: item,
                  showError: showError };
})();
