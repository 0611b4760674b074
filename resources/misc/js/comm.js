// Shared by the communication pages: calls into the client, the task queue
// that waits for the client's "complete", the loading indicator and the
// error bar. Texts from the tax authority are shown as text, never as HTML.
(function () {
  'use strict';

  var pending = [];   // tasks waiting for their "complete", in order
  var abandoned = []; // tasks given up by 取消 whose "complete" is still owed
  var generation = 0; // counts 取消: tasks queued before it are not started
  var busy = 0;
  var CANCELLED = '已取消，正在进行的操作将在后台完成';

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

  // The loading overlay carries a 取消 that stops waiting: the page is the
  // user's again at once, the work may still finish in the background and
  // its "complete" is then ignored.
  function loadingBox() {
    var box = $('loading');
    if (box && !box.querySelector('button.cancel')) {
      var b = el('button', 'cancel', '取消');
      b.type = 'button';
      b.addEventListener('click', cancel);
      (box.firstElementChild || box).appendChild(b);
    }
    return box;
  }

  function setLoading(on) {
    busy += on ? 1 : -1;
    var box = loadingBox();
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
    var queuedIn = generation;
    var run = function () {
      if (queuedIn !== generation) return Promise.resolve(CANCELLED);
      return new Promise(function (resolve) {
        setLoading(true);
        var entry = { done: function (text) { setLoading(false); resolve(text || ''); } };
        pending.push(entry);
        // The action answers at once; its "complete" may even come first.
        Promise.resolve().then(start).catch(function (err) {
          // A call that failed to start owes no "complete".
          var i = pending.indexOf(entry);
          if (i >= 0) { pending.splice(i, 1); entry.done(String(err && err.message || err)); return; }
          i = abandoned.indexOf(entry);
          if (i >= 0) abandoned.splice(i, 1);
        });
      });
    };
    var p = chain.then(run);
    chain = p.then(function () {}, function () {});
    return p;
  }

  function cancel() {
    generation++;
    var waiting = pending;
    pending = [];
    waiting.forEach(function (entry) { abandoned.push(entry); entry.done(CANCELLED); });
  }

  // Runs tasks in order; shows the first error, resolves with it ('' when
  // all went well). An error on the bar stays until the user acts again:
  // a later batch that goes well does not wipe it.
  function tasks(starts) {
    var firstError = '';
    var queuedIn = generation;
    var p = Promise.resolve();
    starts.forEach(function (start) {
      p = p.then(function () {
        return queuedIn === generation ? task(start) : CANCELLED;
      }).then(function (text) {
        if (text && !firstError) firstError = text;
      });
    });
    return p.then(function () { if (firstError) showError(firstError); return firstError; });
  }

  window.completeLog = [];
  // Called by the client with exactly one text when an asynchronous action ends.
  window.complete = function (text) {
    window.completeLog.push(text);
    if (abandoned.length) { abandoned.shift(); return; }
    var entry = pending.shift();
    if (entry) entry.done(text);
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
                  showError: showError, cancel: cancel, CANCELLED: CANCELLED };
})();
