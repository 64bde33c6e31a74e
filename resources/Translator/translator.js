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

  // A failure that names the model pair it concerns ("download", "checksum", ...).
  function failure(code, pair) {
    const error = new Error(code);
    if (pair) error.pair = pair;
    return error;
  }

  async function fetchBytes(path, pair) {
    const response = await fetch(path);
    if (!response.ok) {
      let code = 'download';
      try {
        code = (await response.text()) || code;
      } catch (e) {}
      throw failure(code, pair);
    }
    return response.arrayBuffer();
  }

  function loadModel(pair, id) {
    if (!waitingOn.has(pair)) waitingOn.set(pair, new Set());
    waitingOn.get(pair).add(id);
    if (!models.has(pair)) {
      const loading = (async () => {
        const [model, shortlist, vocab] = await Promise.all(
          ['model', 'lex', 'vocab'].map((kind) => fetchBytes('models/' + pair + '/' + kind, pair)));
        for (const waiting of waitingOn.get(pair) || []) post({id: waiting, progress: 1, phase: 'load', pair});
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

  // Each text's own language: a chat mixes languages, and one language told for all of it
  // joined would leave every other one untranslated.
  async function detectOne(text) {
    if (!/\p{L}/u.test(text)) return '';
    try {
      const response = await fetch('detect?q=' + encodeURIComponent(text.slice(0, 1000)));
      if (!response.ok) return '';
      const answer = await response.json();
      return typeof answer.lang === 'string' ? answer.lang : '';
    } catch (e) {
      return '';
    }
  }

  function pairsFor(from, to) {
    return from === 'en' || to === 'en' ? [from + to] : [from + 'en', 'en' + to];
  }

  async function knownPairs() {
    try {
      const known = await fetch('models/pairs').then((r) => r.json());
      return Array.isArray(known) ? known : [];
    } catch (e) {
      return [];
    }
  }

  // Texts in groups by language, each translated with its pair (through English when
  // neither side is English). Texts in the target language, or in none that can be told,
  // stay as they are; a group that fails leaves its texts as they are and says why.
  async function translate(req) {
    const id = req.id;
    const texts = Array.isArray(req.texts) ? req.texts.map((t) => (typeof t === 'string' ? t : '')) : [];
    const to = String(req.to || 'en').toLowerCase().split('-')[0];
    const given = typeof req.from === 'string' && req.from ? req.from.toLowerCase().split('-')[0] : '';
    const langs = given
      ? texts.map((t) => (/\p{L}/u.test(t) ? given : ''))
      : await Promise.all(texts.map(detectOne));
    const groups = new Map();
    langs.forEach((lang, i) => {
      if (!lang || lang === to) return;
      if (!groups.has(lang)) groups.set(lang, []);
      groups.get(lang).push(i);
    });
    if (!groups.size) {
      const unknown = langs.some((lang, i) => !lang && /\p{L}/u.test(texts[i]));
      if (unknown && !langs.some((lang) => lang === to)) return {ok: false, error: 'detect'};
      return {ok: true, texts, from: given || to};
    }
    const known = await knownPairs();
    const out = texts.slice();
    let first = '';
    let any = false;
    let failed = null;
    for (const [from, indexes] of groups) {
      if (!first) first = from;
      const pairs = pairsFor(from, to);
      if (!pairs.every((p) => known.includes(p))) {
        failed = failed || {error: 'pair', failed: from};
        continue;
      }
      try {
        await startEngine();
        for (const pair of pairs) await loadModel(pair, id);
        const result = await call('translate', {
          models: pairs.map((p) => ({from: p.slice(0, 2), to: p.slice(2)})),
          texts: indexes.map((i) => ({text: texts[i], html: false, qualityScores: false})),
        });
        result.forEach((r, k) => {
          out[indexes[k]] = r.target.text;
        });
        any = true;
      } catch (e) {
        const code = String((e && e.message) || e);
        if (code !== 'download' && code !== 'checksum' && code !== 'store') dropEngine();
        failed = failed || Object.assign({error: code, failed: from}, e && e.pair ? {pair: e.pair} : {});
      }
    }
    if (!any) {
      const answer = {ok: false, error: failed.error, from: failed.failed};
      if (failed.pair) answer.pair = failed.pair;
      return answer;
    }
    return Object.assign({ok: true, texts: out, from: first}, failed || {});
  }

  // The application reports a download's bytes here while a model arrives.
  function progress(pair, received, total) {
    const share = total > 0 ? Math.min(1, received / total) : 0;
    for (const id of waitingOn.get(pair) || []) post({id, progress: share, phase: 'download', pair});
  }

  window.quvoTranslator = Object.freeze({translate, progress});

  startEngine().then(
    () => post({type: 't-ready'}),
    (e) => { console.log('engine failed: ' + e); post({type: 't-failed'}); });
})();
