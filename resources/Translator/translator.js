// Quvo's translator page: runs the translation engine in a worker and answers the
// application's quvoTranslator.translate(req). Everything it loads (the engine, models,
// language detection) comes from its own origin, which the application serves.
(function () {
  'use strict';

  const post = (message) => {
    try {
      window.webkit.messageHandlers.quvoTranslator.postMessage(message);
    } catch (e) {
      // No application to tell: nothing else to do.
    }
  };

  // The engine worker: {id, name, args} in, {id, result} or {id, error} out; ids from 1.
  let worker = null;
  let nextCall = 1;
  const calls = new Map();
  let engine = null; // a promise of the initialised worker
  const models = new Map(); // "enes" -> promise of the loaded model

  function makeWorker() {
    worker = new Worker('engine/translator-worker.js');
    worker.addEventListener('message', ({data}) => {
      const call = calls.get(data.id);
      if (!call) return;
      calls.delete(data.id);
      if (data.error) call.reject(new Error(data.error.message || data.error.name || 'engine'));
      else call.resolve(data.result);
    });
    worker.addEventListener('error', (event) => {
      const error = new Error(event.message || 'engine');
      for (const call of calls.values()) call.reject(error);
      calls.clear();
      dropEngine();
    });
  }

  function call(name, ...args) {
    return new Promise((resolve, reject) => {
      const id = nextCall++;
      calls.set(id, {resolve, reject});
      worker.postMessage({id, name, args});
    });
  }

  // After any engine error the worker is made again, with its models loaded anew.
  function dropEngine() {
    if (worker) worker.terminate();
    worker = null;
    engine = null;
    models.clear();
  }

  function startEngine() {
    if (!engine) {
      makeWorker();
      engine = call('initialize', {cacheSize: 0, useNativeIntGemm: false}).catch((e) => {
        dropEngine();
        throw e;
      });
    }
    return engine;
  }

  // Requests waiting for a pair's files, so that download progress reaches each of them.
  const waitingOn = new Map(); // pair -> Set of request ids

  async function fetchBytes(path) {
    const response = await fetch(path);
    if (!response.ok) {
      let code = 'download';
      try {
        code = (await response.text()) || code;
      } catch (e) {}
      throw new Error(code);
    }
    return response.arrayBuffer();
  }

  function loadModel(pair, id) {
    if (!waitingOn.has(pair)) waitingOn.set(pair, new Set());
    waitingOn.get(pair).add(id);
    if (!models.has(pair)) {
      const loading = (async () => {
        const [model, shortlist, vocab] = await Promise.all(
          ['model', 'lex', 'vocab'].map((kind) => fetchBytes('models/' + pair + '/' + kind)));
        for (const waiting of waitingOn.get(pair) || []) post({id: waiting, progress: 1, phase: 'load'});
        await startEngine();
        const from = pair.slice(0, 2);
        const to = pair.slice(2);
        await call('loadTranslationModel', {from, to}, {model, shortlist, vocabs: [vocab]});
      })();
      models.set(pair, loading);
      loading.catch(() => models.delete(pair));
    }
    return models.get(pair).finally(() => {
      const set = waitingOn.get(pair);
      if (set) set.delete(id);
    });
  }

  async function detect(texts) {
    const response = await fetch('detect?q=' + encodeURIComponent(texts.join('\n').slice(0, 2000)));
    if (!response.ok) return '';
    const answer = await response.json();
    return typeof answer.lang === 'string' ? answer.lang : '';
  }

  async function translate(req) {
    const id = req.id;
    const texts = Array.isArray(req.texts) ? req.texts.map((t) => (typeof t === 'string' ? t : '')) : [];
    const to = String(req.to || 'en').toLowerCase().split('-')[0];
    let from = typeof req.from === 'string' && req.from ? req.from.toLowerCase().split('-')[0] : '';
    try {
      if (!from) from = await detect(texts);
      if (!from) return {ok: false, error: 'detect'};
      if (from === to) return {ok: true, texts, from};
      const pairs = from === 'en' || to === 'en' ? [from + to] : [from + 'en', 'en' + to];
      const known = await fetch('models/pairs').then((r) => r.json());
      if (!pairs.every((p) => known.includes(p))) return {ok: false, error: 'pair', from};
      await startEngine();
      for (const pair of pairs) await loadModel(pair, id);
      const result = await call('translate', {
        models: pairs.map((p) => ({from: p.slice(0, 2), to: p.slice(2)})),
        texts: texts.map((text) => ({text, html: false, qualityScores: false})),
      });
      return {ok: true, texts: result.map((r) => r.target.text), from};
    } catch (e) {
      const code = String((e && e.message) || e);
      if (code !== 'download' && code !== 'checksum') dropEngine();
      return {ok: false, error: code, from};
    }
  }

  // The application reports a download's bytes here while a model arrives.
  function progress(pair, received, total) {
    const share = total > 0 ? Math.min(1, received / total) : 0;
    for (const id of waitingOn.get(pair) || []) post({id, progress: share, phase: 'download'});
  }

  window.quvoTranslator = Object.freeze({translate, progress});

  startEngine().then(
    () => post({type: 't-ready'}),
    (e) => { console.log('engine failed: ' + e); post({type: 't-failed'}); });
})();
