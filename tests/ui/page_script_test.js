// Checks the page's script logic outside the web view: the script of
// ui/index.html runs in a node vm context with small DOM and storage stubs.
// Usage: node page_script_test.js <path of index.html>
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const pageFile = process.argv[2] || path.join(__dirname, '..', '..', 'ui', 'index.html');
const html = fs.readFileSync(pageFile, 'utf8');
const script = html.slice(html.indexOf('<script>') + '<script>'.length, html.lastIndexOf('</script>'));

class FakeClassList {
  constructor() { this.set = new Set(); }
  add(...c) { c.forEach((x) => this.set.add(x)); }
  remove(...c) { c.forEach((x) => this.set.delete(x)); }
  contains(c) { return this.set.has(c); }
  toggle(c, on) { const want = on === undefined ? !this.set.has(c) : !!on; if (want) this.set.add(c); else this.set.delete(c); return want; }
}

class FakeElement {
  constructor(id) {
    this.id = id; this.value = ''; this.textContent = ''; this.innerHTML = ''; this.disabled = false;
    this.classList = new FakeClassList(); this.style = {}; this.dataset = {}; this.attrs = {}; this.options = [];
    this.placeholder = ''; this.type = 'text';
  }
  set className(v) { this.classList = new FakeClassList(); String(v).split(/\s+/).filter(Boolean).forEach((c) => this.classList.add(c)); }
  get className() { return [...this.classList.set].join(' '); }
  setAttribute(k, v) { this.attrs[k] = String(v); }
  getAttribute(k) { return k in this.attrs ? this.attrs[k] : null; }
  removeAttribute(k) { delete this.attrs[k]; }
  addEventListener() {}
  replaceChildren(...nodes) { this.textContent = nodes.map((n) => (typeof n === 'string' ? n : n.textContent)).join(''); }
  focus() {}
  querySelectorAll() { return []; }
  querySelector() { return null; }
}

class FakeStorage {
  constructor(limit) { this.map = new Map(); this.limit = limit || Infinity; }
  size() { let n = 0; for (const [k, v] of this.map) n += k.length + v.length; return n; }
  getItem(k) { return this.map.has(k) ? this.map.get(k) : null; }
  setItem(k, v) {
    const old = this.map.get(k);
    const next = this.size() - (old === undefined ? 0 : k.length + old.length) + k.length + String(v).length;
    if (next > this.limit) { const e = new Error('quota'); e.name = 'QuotaExceededError'; throw e; }
    this.map.set(k, String(v));
  }
  removeItem(k) { this.map.delete(k); }
}

// A fresh page context: the script's top-level declarations live in its global scope.
function loadPage(opts) {
  const o = opts || {};
  const elements = new Map();
  const document = {
    readyState: 'loading',
    addEventListener() {},
    getElementById(id) { if (!elements.has(id)) elements.set(id, new FakeElement(id)); return elements.get(id); },
    querySelectorAll() { return []; },
    querySelector() { return null; },
    documentElement: new FakeElement('html'),
    createElement: (t) => new FakeElement(t),
    body: new FakeElement('body'),
  };
  const fetchCalls = [];
  const context = {
    document, console: { warn() {}, log: console.log }, setTimeout, clearTimeout, setInterval, clearInterval,
    URLSearchParams, Promise, JSON, Date, Math, Number, String, Array, Object, Error, Map, Set, RegExp,
    encodeURIComponent, decodeURIComponent, parseInt,
    localStorage: o.localStorage || new FakeStorage(),
    sessionStorage: o.sessionStorage || new FakeStorage(),
    location: o.location || { hash: '', search: '', pathname: '/index.html', port: '' },
    history: { replaceState(_s, _t, url) { context.replacedWith = url; } },
    navigator: {},
    fetch: async (url, init) => {
      fetchCalls.push({ url, init });
      const reply = o.fetchReply ? o.fetchReply(url, init) : { status: 200, body: '{}' };
      return { ok: reply.status >= 200 && reply.status < 300, status: reply.status, text: async () => reply.body };
    },
  };
  context.window = context;
  vm.createContext(context);
  vm.runInContext(script, context, { filename: 'index.html' });
  const run = (code) => vm.runInContext(code, context);
  return { context, run, elements, fetchCalls, el: (id) => document.getElementById(id) };
}

const results = [];
async function test(name, fn) {
  try { await fn(); results.push([name, null]); } catch (e) { results.push([name, e]); }
}

function setBridge(page, handler) {
  page.context.__bridgeCalls = [];
  page.context.__bridgeHandler = handler;
  page.run(`inShell = true; shellInvoke = (cmd, args) => { __bridgeCalls.push([cmd, args]);
    return Promise.resolve().then(() => __bridgeHandler(cmd, args)); };`);
}

(async () => {
  const page = loadPage();
  const { run } = page;

  await test('formatSeconds table', () => {
    const cases = [[4505, '75:05'], [0, '0:00'], [59.9, '0:59'], [60, '1:00'], [-5, '0:00'], [NaN, '0:00'], [3600, '60:00']];
    for (const [input, want] of cases) assert.strictEqual(page.context.formatSeconds(input), want, `formatSeconds(${input})`);
  });

  await test('formatCount table', () => {
    const cases = [[12345, '1.2万'], [150000000, '1.5亿'], [9999, '9,999'], [0, '0'], [10000, '1.0万'], [1234567, '123.5万'], [undefined, '0']];
    for (const [input, want] of cases) assert.strictEqual(page.context.formatCount(input), want, `formatCount(${input})`);
  });

  await test('fetch request reading', () => {
    const base = { target: '  BV1xx411c7mD ', choice: 'cloud', asrKey: ' k ', asrBase: ' b ', outdir: ' /tmp/o ', cookie: ' SESSDATA=1 ', channel: 'auto' };
    const cases = [
      ['', '', 1, 6], ['2.7', '4', 2, 4], ['-1', '0', -1, 0], ['1e3', '12', 1, 12], ['.5', '', null, 6], ['abc', '30', null, 30],
    ];
    for (const [pageText, framesText, wantPage, wantFrames] of cases) {
      const r = page.context.fetchRequestFrom(Object.assign({}, base, { page: pageText, frames: framesText }));
      assert.strictEqual(r.page, wantPage, `page "${pageText}"`);
      assert.strictEqual(r.frames, wantFrames, `frames "${framesText}"`);
      const sent = JSON.parse(JSON.stringify(r));
      assert.deepStrictEqual(Object.keys(sent), ['target', 'page', 'frames', 'transcribe', 'model', 'asr_key', 'asr_base', 'outdir', 'cookie', 'channel']);
      assert.strictEqual(sent.target, 'BV1xx411c7mD');
      assert.strictEqual(sent.asr_key, 'k');
      assert.strictEqual(sent.outdir, '/tmp/o');
      assert.strictEqual(sent.cookie, 'SESSDATA=1');
    }
    const choices = [['cloud', true, 'cloud'], ['', false, ''], ['none', false, ''], ['vosk-cn', true, 'vosk-cn'], ['small', true, 'small']];
    for (const [choice, transcribe, model] of choices) {
      const r = page.context.fetchRequestFrom(Object.assign({}, base, { page: '', frames: '', choice }));
      assert.strictEqual(r.transcribe, transcribe, `choice "${choice}"`);
      assert.strictEqual(r.model, model, `choice "${choice}"`);
      assert.ok(!('asr_provider' in r) && !('asr_model' in r), 'never sent');
    }
  });

  await test('api: bridge error rejects without HTTP', async () => {
    const p = loadPage();
    setBridge(p, () => '{"error":"任务不存在或已结束"}');
    await assert.rejects(p.context.api('/api/job?id=x'), /任务不存在或已结束/);
    assert.strictEqual(p.fetchCalls.length, 0);
    assert.deepStrictEqual(JSON.parse(JSON.stringify(p.context.__bridgeCalls[0])), ['tauri_api', { path: '/api/job?id=x', method: 'GET', body: null }]);
  });

  await test('api: bridge answer with error null is a result', async () => {
    const p = loadPage();
    setBridge(p, () => '{"status":"running","error":null,"phase":"准备中…"}');
    const reply = await p.context.api('/api/job?id=x');
    assert.strictEqual(reply.status, 'running');
    assert.strictEqual(p.fetchCalls.length, 0);
  });

  await test('api: failed bridge falls back to HTTP with the token header', async () => {
    for (const failure of ['reject', 'not json']) {
      const p = loadPage({ fetchReply: () => ({ status: 200, body: '{"ok":true}' }) });
      setBridge(p, (cmd) => {
        if (cmd === 'get_server_token') return 'T'.repeat(48);
        if (cmd === 'get_server_port') return 40123;
        if (failure === 'reject') throw new Error('bridge down');
        return 'not json';
      });
      const reply = await p.context.api('/api/ping');
      assert.deepStrictEqual(JSON.parse(JSON.stringify(reply)), { ok: true }, failure);
      assert.strictEqual(p.fetchCalls.length, 1, failure);
      assert.strictEqual(p.fetchCalls[0].url, 'http://127.0.0.1:40123/api/ping', failure);
      assert.strictEqual(p.fetchCalls[0].init.headers['x-sundaro-token'], 'T'.repeat(48), failure);
    }
  });

  await test('api: HTTP reply rules', async () => {
    const cases = [
      [{ status: 401, body: '{"error":"unauthorized"}' }, /^Error: unauthorized$/],
      [{ status: 500, body: 'oops' }, /^Error: 请求失败 \(HTTP 500\)$/],
      [{ status: 200, body: '{"error":"搜索失败"}' }, /^Error: 搜索失败$/],
    ];
    for (const [reply, want] of cases) {
      const p = loadPage({ fetchReply: () => reply });
      await assert.rejects(p.context.api('/api/ping'), (e) => want.test(String(e)), JSON.stringify(reply));
      assert.strictEqual(p.fetchCalls[0].url, 'http://127.0.0.1:18233/api/ping');
      assert.ok(!('x-sundaro-token' in p.fetchCalls[0].init.headers), 'no token, no header');
    }
  });

  await test('ensureToken shares one request; a failure is not retried', async () => {
    const p = loadPage();
    let asked = 0;
    setBridge(p, () => { asked++; throw new Error('no'); });
    const [a, b] = await Promise.all([p.context.ensureToken(), p.context.ensureToken()]);
    assert.strictEqual(a, ''); assert.strictEqual(b, '');
    await p.context.ensureToken();
    assert.strictEqual(asked, 1);
  });

  await test('getServerPort: failure not remembered, success remembered', async () => {
    const p = loadPage();
    let calls = 0;
    setBridge(p, () => { calls++; if (calls === 1) throw new Error('x'); return 5555; });
    assert.strictEqual(await p.context.getServerPort(), 18233);
    assert.strictEqual(await p.context.getServerPort(), 5555);
    assert.strictEqual(await p.context.getServerPort(), 5555);
    assert.strictEqual(calls, 2);
  });

  await test('token from the address fragment, else the query', () => {
    const cases = [
      [{ hash: '#token=abc&x=1', search: '?token=q' }, 'abc'],
      [{ hash: '', search: '?token=fromquery' }, 'fromquery'],
    ];
    for (const [loc, want] of cases) {
      const session = new FakeStorage();
      const p = loadPage({ sessionStorage: session, location: Object.assign({ pathname: '/index.html', port: '' }, loc) });
      p.run('takeTokenFromAddress()');
      assert.strictEqual(p.run('SERVER_TOKEN'), want);
      assert.strictEqual(session.getItem('lorvane:token'), want);
      assert.strictEqual(p.context.replacedWith, '/index.html');
    }
    const session = new FakeStorage();
    session.setItem('lorvane:token', 'kept');
    const p = loadPage({ sessionStorage: session });
    p.run('takeTokenFromAddress()');
    assert.strictEqual(p.run('SERVER_TOKEN'), 'kept');
    assert.strictEqual(p.context.replacedWith, undefined);
  });

  await test('theme: stored text applied as given, older keys read', () => {
    const cases = [
      [{}, 'dark'], [{ 'lorvane-theme': 'light' }, 'light'], [{ 'pelthorn-theme': 'light' }, 'light'],
      [{ 'sundaro-theme': 'light', 'pelthorn-theme': 'dark' }, 'dark'], [{ 'lorvane-theme': 'sepia', 'pelthorn-theme': 'light' }, 'sepia'],
    ];
    for (const [stored, want] of cases) {
      const ls = new FakeStorage();
      for (const k of Object.keys(stored)) ls.setItem(k, stored[k]);
      const p = loadPage({ localStorage: ls });
      const theme = p.context.readStoredTheme();
      assert.strictEqual(theme, want, JSON.stringify(stored));
      p.context.applyTheme(theme);
      assert.strictEqual(p.context.document.documentElement.getAttribute('data-theme'), want);
      assert.strictEqual(ls.getItem('lorvane-theme'), want);
      p.context.toggleTheme();
      assert.strictEqual(ls.getItem('lorvane-theme'), want === 'dark' ? 'light' : 'dark');
    }
  });

  await test('old secrets move into the store; kept when the store fails', async () => {
    const cases = [
      { name: 'moved', store: {}, fails: false, wantStore: { cookie: 'SESSDATA=p', asr_key: 'K' }, wantKept: [] },
      { name: 'store has one', store: { cookie: 'SESSDATA=s' }, fails: false, wantStore: { cookie: 'SESSDATA=s', asr_key: 'K' }, wantKept: [] },
      { name: 'store down', store: {}, fails: true, wantStore: {}, wantKept: ['pelthorn-cookie', 'sundaro-cookie', 'lorvane-asr-key'] },
    ];
    for (const c of cases) {
      const ls = new FakeStorage();
      ls.setItem('pelthorn-cookie', 'SESSDATA=p');
      ls.setItem('sundaro-cookie', 'SESSDATA=q');
      ls.setItem('lorvane-asr-key', 'K');
      const p = loadPage({ localStorage: ls });
      const store = Object.assign({}, c.store);
      setBridge(p, (cmd, args) => {
        if (cmd === 'secret_load') return store[args.name] || '';
        if (cmd === 'secret_store') { if (c.fails) throw new Error('keyring locked'); store[args.name] = args.value; return null; }
        return null;
      });
      await p.context.loadSecrets();
      assert.deepStrictEqual(store, c.wantStore, c.name);
      const left = ['lorvane-cookie', 'pelthorn-cookie', 'sundaro-cookie', 'lorvane-asr-key'].filter((k) => ls.getItem(k) !== null);
      assert.deepStrictEqual(left, c.wantKept, c.name);
      assert.strictEqual(p.el('cookie').value, c.wantStore.cookie || 'SESSDATA=p', c.name);
    }
  });

  await test('secret writer ends on the latest value', async () => {
    const p = loadPage();
    const writes = [];
    setBridge(p, (cmd, args) => new Promise((r) => setTimeout(() => { writes.push([cmd, args.value]); r(null); }, 2)));
    const all = [];
    for (let i = 1; i <= 20; i++) all.push(p.run('storeAsrKey')('key' + i));
    await Promise.all(all);
    assert.deepStrictEqual(writes[writes.length - 1], ['secret_store', 'key20']);
    assert.ok(writes.length <= 2, 'queued values are skipped: ' + writes.length);
    await p.run('storeAsrKey')('');
    assert.strictEqual(writes[writes.length - 1][0], 'secret_clear');
  });

  await test('history: same video replaces, 31st drops the oldest', () => {
    const ls = new FakeStorage();
    const p = loadPage({ localStorage: ls });
    for (let i = 0; i < 31; i++) p.context.saveHistory({ markdown: '# n' + i, path: '/n/' + i + '.md', meta: { title: 't' + i, bvid: 'BV' + i } });
    let list = JSON.parse(ls.getItem('lorvane-history'));
    assert.strictEqual(list.length, 30);
    assert.strictEqual(list[0].title, 't30');
    assert.strictEqual(list[29].title, 't1');
    p.context.saveHistory({ markdown: 'again', path: '/other.md', meta: { title: 'again', bvid: 'BV5', duration: 4505 } });
    list = JSON.parse(ls.getItem('lorvane-history'));
    assert.strictEqual(list.length, 30);
    assert.strictEqual(list.filter((e) => e.bvid === 'BV5').length, 1);
    assert.strictEqual(list[0].duration, '75:05');
    p.context.saveHistory({ markdown: 'x', path: '/n/7.md', meta: { title: 'same path' } });
    list = JSON.parse(ls.getItem('lorvane-history'));
    assert.strictEqual(list.filter((e) => e.path === '/n/7.md').length, 1);
    assert.strictEqual(list[0].bvid, '');
  });

  await test('history: each part of a video keeps its entry, a part made again replaces its own', () => {
    const ls = new FakeStorage();
    const p = loadPage({ localStorage: ls });
    const save = (path, title) => p.context.saveHistory({ markdown: title, path, meta: { title, bvid: 'BV1x' } });
    save('/n/2024-05-01_课_BV1x.md', 'P1');
    save('/n/2024-05-01_课_BV1x_p2.md', 'P2');
    save('/n/2024-05-01_课_BV1x_p3.md', 'P3');
    const titles = () => JSON.parse(ls.getItem('lorvane-history')).map((e) => e.title);
    assert.deepStrictEqual(titles(), ['P3', 'P2', 'P1']);
    save('/n/2024-05-02_课_BV1x_p2.md', 'P2 again');  // the next day: another name, the same part
    assert.deepStrictEqual(titles(), ['P2 again', 'P3', 'P1']);
    save('/n/2024-05-02_课_BV1x.md', 'P1 again');
    assert.deepStrictEqual(titles(), ['P1 again', 'P2 again', 'P3']);
    // "_p2" that is part of the title, not after the BV id, is no part number.
    save('/n/2024-05-03_课_p2_BV1x.md', 'title ends in _p2');
    assert.deepStrictEqual(titles(), ['title ends in _p2', 'P2 again', 'P3']);
  });

  await test('history: meta completed from the note, fallback keys read', () => {
    const ls = new FakeStorage();
    ls.setItem('pelthorn-history', JSON.stringify([{ title: 'old', bvid: 'BVold' }]));
    const p = loadPage({ localStorage: ls });
    const note = '---\ntitle: "标题 <b>"\nbvid: BV1ab\nowner: 某人\nduration: "01:02"\ncover: https://i0.example/c.jpg\n---\n';
    p.context.saveHistory({ note, path: '', meta: {} });
    const list = JSON.parse(ls.getItem('lorvane-history'));
    assert.strictEqual(list.length, 2);
    assert.deepStrictEqual([list[0].title, list[0].bvid, list[0].author, list[0].duration, list[0].cover],
      ['标题 <b>', 'BV1ab', '某人', '01:02', 'https://i0.example/c.jpg']);
    assert.strictEqual(list[0].markdown, note);
    assert.strictEqual(list[1].title, 'old');
  });

  await test('history: quota drops the oldest; one entry too big is reported', () => {
    const ls = new FakeStorage(60000);
    const p = loadPage({ localStorage: ls });
    for (let i = 0; i < 10; i++) p.context.saveHistory({ markdown: 'x'.repeat(9000), path: '/q/' + i + '.md', meta: { title: 'q' + i } });
    const list = JSON.parse(ls.getItem('lorvane-history'));
    assert.ok(list.length >= 5 && list.length < 10, 'kept ' + list.length);
    assert.strictEqual(list[0].title, 'q9');
    const before = ls.getItem('lorvane-history');
    const ok = p.context.saveHistory({ markdown: 'y'.repeat(70000), path: '/big.md', meta: { title: 'big' } });
    assert.strictEqual(ok, false);
    assert.strictEqual(ls.getItem('lorvane-history'), before, 'nothing lost');
    assert.ok(p.el('toast').classList.contains('err'));
  });

  await test('history delete removes by identity from storage as it is now', () => {
    const ls = new FakeStorage();
    const p = loadPage({ localStorage: ls });
    p.context.saveHistory({ markdown: 'a', path: '/a.md', meta: { title: 'A', bvid: 'BVa' } });
    const shown = JSON.parse(ls.getItem('lorvane-history'))[0];
    const list = JSON.parse(ls.getItem('lorvane-history'));
    list.push({ title: '无标题', bvid: '' }, {});
    ls.setItem('lorvane-history', JSON.stringify(list));
    p.context.saveHistory({ markdown: 'b', path: '/b.md', meta: { title: 'B', bvid: 'BVb' } });
    p.context.deleteHistoryEntry(shown);
    const after = JSON.parse(ls.getItem('lorvane-history'));
    assert.deepStrictEqual(after.map((e) => e.title), ['B']);
  });

  await test('metaFromNote', () => {
    const note = '---\nseason_title: 合集\ntitle: \'单引号\'\nowner: "UP 主"\nbvid: BV1x\nduration: "12:34"\n---\n| 封面 | ![封面](<https://i0.example/a b.jpg>) |\ncover: https://other/c.jpg\n';
    const m = page.context.metaFromNote(note, {});
    assert.strictEqual(m.title, '合集', 'plain text search matches season_title first');
    assert.strictEqual(m.author, 'UP 主');
    assert.strictEqual(m.bvid, 'BV1x');
    assert.strictEqual(m.duration_text, '12:34');
    assert.strictEqual(m.cover, 'https://i0.example/a b.jpg');
    assert.strictEqual(page.context.metaFromNote('cover: <https://x/y.jpg>', {}).cover, 'https://x/y.jpg');
  });

  await test('frames from the note images', () => {
    const note = '![关键帧 00:03](<kf/a b.jpg>)\n![封面](https://i0.example/c.jpg)\n![01:02:03 x](kf/c.jpg)\n![无时间](data:image/png;base64,AA)\n![说明](kf/d.jpg)';
    const frames = JSON.parse(JSON.stringify(page.context.framesFromNote(note)));
    assert.deepStrictEqual(frames, [
      { timestamp: '00:03', path: 'kf/a b.jpg', seconds: 0 },
      { timestamp: '01:02:03', path: 'kf/c.jpg', seconds: 0 },
      { timestamp: '说明', path: 'kf/d.jpg', seconds: 0 },
    ]);
  });

  await test('getFrameUrl encodes each value', () => {
    run("SERVER_TOKEN = 'to&ken'; serverPort = 4321;");
    const cases = [
      ['/n/a b.md', '<kf/x y.jpg>', 'http://127.0.0.1:4321/api/frame?note=%2Fn%2Fa%20b.md&src=kf%2Fx%20y.jpg&token=to%26ken'],
      ['/n/a.md', 'https://h/x.jpg', 'https://h/x.jpg'],
      ['/n/a.md', ' data:image/png;base64,AA ', 'data:image/png;base64,AA'],
      ['/n/a.md', '', ''],
      ['C:\\笔记\\a.md', 'kf/1.jpg', 'http://127.0.0.1:4321/api/frame?note=C%3A%5C%E7%AC%94%E8%AE%B0%5Ca.md&src=kf%2F1.jpg&token=to%26ken'],
    ];
    for (const [note, src, want] of cases) assert.strictEqual(page.context.getFrameUrl(note, src), want, src);
    run("SERVER_TOKEN = ''; serverPort = null;");
    assert.ok(page.context.getFrameUrl('/a.md', 'k.jpg').startsWith('http://127.0.0.1:18233/'));
  });

  await test('formatInline on hostile and ordinary text', () => {
    run("currentFilePath = '/n/a.md'; SERVER_TOKEN = 't'; serverPort = 9;");
    const W = 'https://www.bilibili.com';
    const cases = [
      ['<img src=x onerror=alert(1)>', '&lt;img src=x onerror=alert(1)&gt;'],
      ['[a](javascript:alert(1))', 'a)'],
      ['[a](javascript:x)', 'a'],
      ['[site](https://example.com/?a=1&b="2")', '<a href="https://example.com/?a=1&amp;b=&quot;2&quot;" target="_blank" rel="noopener noreferrer" data-external="1">site</a>'],
      [`[00:05](${W}/video/BV1x?t=5)`, `<a class="ts-chip" href="${W}/video/BV1x?t=5" target="_blank" rel="noopener noreferrer" data-external="1">▶ 00:05</a>`],
      [`**[1:02:03](${W}/video/BV1x?t=3723)**`, `<a class="ts-chip" href="${W}/video/BV1x?t=3723" target="_blank" rel="noopener noreferrer" data-external="1">▶ 1:02:03</a>`],
      // A later part's link carries its part and opens that part at the time.
      [`[00:42](${W}/video/BV1x?p=2&t=42) 第二句`, `<a class="ts-chip" href="${W}/video/BV1x?p=2&amp;t=42" target="_blank" rel="noopener noreferrer" data-external="1">▶ 00:42</a> 第二句`],
      ['[00:05](https://evil.example/video/BV1x)', '<a href="https://evil.example/video/BV1x" target="_blank" rel="noopener noreferrer" data-external="1">00:05</a>'],
      ['**粗体 <i>** 与 `a**b**`', '<strong>粗体 &lt;i&gt;</strong> 与 `a<strong>b</strong>`'],
      ['`a*b*` and **`c`**', '<code>a*b*</code> and <strong><code>c</code></strong>'],
      ['`<b>&`', '<code>&lt;b&gt;&amp;</code>'],
      ['**[t](https://x.example)**', '<strong><a href="https://x.example" target="_blank" rel="noopener noreferrer" data-external="1">t</a></strong>'],
      ['![" onerror="x](kf/a.jpg)', '<span class="kf-card"><img src="http://127.0.0.1:9/api/frame?note=%2Fn%2Fa.md&amp;src=kf%2Fa.jpg&amp;token=t" alt="&quot; onerror=&quot;x" loading="lazy" referrerpolicy="no-referrer" role="button" tabindex="0" data-zoom="1" data-caption="&quot; onerror=&quot;x"><span>&quot; onerror=&quot;x</span></span>'],
      ['![](<kf/b.jpg>)', '<span class="kf-card"><img src="http://127.0.0.1:9/api/frame?note=%2Fn%2Fa.md&amp;src=kf%2Fb.jpg&amp;token=t" alt="关键帧" loading="lazy" referrerpolicy="no-referrer" role="button" tabindex="0" data-zoom="1" data-caption="关键帧"><span>关键帧</span></span>'],
      ['&amp; stays &amp;', '&amp;amp; stays &amp;amp;'],
      ['![x](data:text/html,<b>)', '<span class="kf-card"><span>x</span></span>'],
      ['![x](data:image/png;base64,AA)', '<span class="kf-card"><img src="data:image/png;base64,AA" alt="x" loading="lazy" referrerpolicy="no-referrer" role="button" tabindex="0" data-zoom="1" data-caption="x"><span>x</span></span>'],
    ];
    for (const [input, want] of cases) assert.strictEqual(page.context.formatInline(input), want, input);
  });

  await test('timestamp chips follow the platform base of the shell', () => {
    const p = loadPage();
    p.run("endpoints.web_base = 'http://127.0.0.1:7000';");
    assert.ok(p.context.formatInline('[00:05](http://127.0.0.1:7000/video/BV1?t=5)').includes('class="ts-chip"'));
    assert.ok(!p.context.formatInline('[00:05](https://www.bilibili.com/video/BV1?t=5)').includes('ts-chip'));
  });

  await test('renderMarkdown: front matter, chips and line kinds', () => {
    const note = [
      '---', 'title: "x"', 'bvid: BV1ab', 'published: "2024-05-01"', 'duration: "00:59"', 'subtitle: available', 'tags:', '- a', '---',
      '# 标题 <script>', '## 视频信息', '| 项目 | 内容 |', '| --- | :---: |', '| 链接 | https://x |', '', '> 引用一', '> 引用二',
      '- 项一', '- 项二', '### 小节', '---', '  ![关键帧 00:03](<kf/a.jpg>)', '正文 &', '',
    ].join('\r\n');
    const out = page.context.renderMarkdown(note);
    const want = '<div class="chip-bar"><span class="chip">BV <b>BV1ab</b></span><span class="chip">发布 <b>2024-05-01</b></span>' +
      '<span class="chip">时长 <b>00:59</b></span><span class="chip">字幕 <b>官方字幕</b></span></div>' +
      '<h1>标题 &lt;script&gt;</h1><h2><span class="bar"></span><span>视频信息</span></h2>' +
      '<table><tr><th>项目</th><th>内容</th></tr><tr><td>链接</td><td>https://x</td></tr></table>' +
      '<blockquote><p>引用一</p><p>引用二</p></blockquote><ul><li>项一</li><li>项二</li></ul><h3>小节</h3><hr>';
    assert.ok(out.startsWith(want), out.slice(0, 800));
    assert.ok(out.includes('<span class="kf-card">'), 'keyframe card without a paragraph');
    assert.ok(!out.includes('<p><span class="kf-card">'));
    assert.ok(out.endsWith('<p>正文 &amp;</p>'));
    assert.ok(!out.includes('title'), 'front matter removed');
  });

  await test('renderMarkdown: edge cases', () => {
    const cases = [
      ['', '<div class="md-empty">笔记内容为空</div>'],
      ['  \n ', '<div class="md-empty">笔记内容为空</div>'],
      ['---\ntitle: x\n---\n正文', '<p>正文</p>'],
      ['---\nsubtitle: locked\n---\n', '<div class="chip-bar"><span class="chip">字幕 <b>locked</b></span></div>'],
      ['---\nno end\n正文', '<hr><p>no end</p><p>正文</p>'],
      ['| a |\n| b |\ntext\n| c |', '<table><tr><th>a</th></tr><tr><td>b</td></tr></table><p>text</p><table><tr><th>c</th></tr></table>'],
      ['> q\n- i\n> r', '<blockquote><p>q</p></blockquote><ul><li>i</li></ul><blockquote><p>r</p></blockquote>'],
      ['>no blank\n>  two', '<blockquote><p>no blank</p><p> two</p></blockquote>'],
      ['#no heading', '<p>#no heading</p>'],
      ['trailing   \t', '<p>trailing</p>'],
    ];
    for (const [input, want] of cases) assert.strictEqual(page.context.renderMarkdown(input), want, JSON.stringify(input));
  });

  await test('renderSearchResults forms', () => {
    const p = loadPage();
    const box = p.el('search-results');
    const cases = [
      [null, 'video', '未找到相关结果'], [{ error: '搜索失败x' }, 'video', '搜索失败: 搜索失败x'], [[], 'video', '未找到相关结果'],
      [{ results: [] }, 'video', '未找到相关结果'], [{}, 'video', '未找到相关结果'],
      [[{ bvid: 'BV1', title: '<b>&', author: 'a', duration: '1:00' }], 'video', '&lt;b&gt;&amp;'],
      [{ results: [{ bvid: 'BV2', title: 't', author: '<i>', duration: '' }] }, 'video', 'UP: &lt;i&gt;'],
      [{ results: [{ mid: 1, name: '<u>', fans: 12345, videos: 3 }], type: 'author' }, 'author', '粉丝: 1.2万'],
    ];
    for (const [reply, type, want] of cases) {
      p.context.renderSearchResults(reply, type);
      assert.ok(box.innerHTML.includes(want), JSON.stringify(reply) + ' → ' + box.innerHTML);
      assert.ok(!box.innerHTML.includes('<b>&') && !box.innerHTML.includes('<u>') && !box.innerHTML.includes('<i>'));
    }
  });

  await test('updateSteps words and percentages', () => {
    const p = loadPage();
    const nodes = [0, 1, 2, 3].map(() => new FakeElement('node'));
    p.context.document.querySelectorAll = (sel) => (sel.includes('step-node') ? nodes : []);
    const state = () => nodes.map((n) => (n.classList.contains('done') ? 'D' : n.classList.contains('active') ? 'A' : '-')).join('');
    p.context.resetSteps();
    assert.strictEqual(state(), 'A---');
    assert.strictEqual(p.el('progress-percent').textContent, '10%');
    const cases = [
      ['正在获取视频信息…', 0, 'A---', '运行中', '50%'], ['正在获取字幕…', 0, 'DA--', '运行中', '50%'],
      ['正在下载音频…', 37.6, 'DA--', '38%', '37.6%'], ['正在提取关键帧…', 5, 'DDA-', '5%', '10%'],
      ['完成', 100, 'DDDD', '100%', '100%'], ['准备中…', 0, 'DDDD', '运行中', '50%'],
    ];
    for (const [phase, percent, want, pct, width] of cases) {
      p.context.updateSteps(phase, percent);
      assert.strictEqual(state(), want, phase);
      assert.strictEqual(p.el('progress-percent').textContent, pct, phase);
      assert.strictEqual(p.el('progress-bar').style.width, width, phase);
    }
  });

  await test('job polls: only the live run, the first final reply wins', async () => {
    const p = loadPage();
    const wait = (ms) => new Promise((r) => setTimeout(r, ms));
    let polls = 0;
    setBridge(p, async (cmd, args) => {
      if (cmd !== 'tauri_api') return '';
      if (args.path === '/api/fetch') return '{"job":"j1"}';
      polls++;
      // the first poll answers "done" late, after the second poll's "done"
      if (polls === 1) { await wait(1200); return '{"status":"done","phase":"完成","done":0,"total":0,"result":{"markdown":"# a","path":"/a.md","meta":{"title":"A","bvid":"BVa"}}}'; }
      return '{"status":"done","phase":"完成","done":0,"total":0,"result":{"markdown":"# b","path":"/b.md","meta":{"title":"B","bvid":"BVb"}}}';
    });
    p.run("var __renders = []; renderResult = (r) => __renders.push(r.path); document.getElementById('target').value = 'BV1';");
    await p.context.generate();
    await wait(2600);
    assert.deepStrictEqual(JSON.parse(JSON.stringify(p.context.__renders)), ['/b.md']);
    assert.strictEqual(p.el('go').disabled, false);
    assert.strictEqual(p.run('pollTimer'), null);
    const saved = JSON.parse(p.context.localStorage.getItem('lorvane-history'));
    assert.deepStrictEqual(saved.map((e) => e.path), ['/b.md']);
  });

  await test('QR polls: a reply for an older code is ignored', async () => {
    const p = loadPage();
    const wait = (ms) => new Promise((r) => setTimeout(r, ms));
    let generated = 0;
    setBridge(p, async (cmd, args) => {
      if (args.path === '/api/login/qr') { generated++; return JSON.stringify({ key: 'k' + (generated + 1), url: 'javascript:x', image: 'data:image/svg+xml,x' }); }
      if (args.path === '/api/login/poll?key=k1') { await wait(300); return '{"status":"expired","message":"二维码已过期"}'; }
      return '{"status":"waiting","message":"未扫码"}';
    });
    p.run('loginKey = "k1"; loginTimer = 1; loginGen = 1;');
    const old = p.context.pollLogin();
    await p.context.generateQr();
    assert.ok(p.el('qr-link').classList.contains('hidden'), 'no link for javascript:');
    assert.ok(p.el('qr-image').classList.contains('hidden'), 'no image but a PNG data URL');
    await old;
    assert.notStrictEqual(p.run('loginTimer'), null, 'the new code keeps polling');
    assert.strictEqual(p.el('login-status').textContent, '等待扫码…');
    await p.context.pollLogin();
    assert.strictEqual(p.el('login-status').textContent, '未扫码');
    p.run('stopLoginPoll()');
  });

  await test('search: only the latest reply, with its own type', async () => {
    const p = loadPage();
    const wait = (ms) => new Promise((r) => setTimeout(r, ms));
    setBridge(p, async (cmd, args) => {
      if (args.path.includes('type=video')) { await wait(200); return '{"results":[{"bvid":"BVold","title":"old"}]}'; }
      return '{"results":[{"mid":7,"name":"作者"}],"type":"author"}';
    });
    p.el('q').value = 'x';
    const first = p.context.doSearch();
    p.run("searchType = 'author'");
    await p.context.doSearch();
    await first;
    assert.ok(p.el('search-results').innerHTML.includes('item-avatar'));
    assert.ok(!p.el('search-results').innerHTML.includes('BVold'));
  });

  await test('cookie save toasts only once the store answered', async () => {
    const cases = [[null, 'ok', '凭据已保存到本地存储'], [new Error('keyring locked'), 'err',
      '登录凭据未能存入系统密钥存储，重启后不会被记住：keyring locked。请启动 Secret Service（例如 GNOME 密钥环 gnome-keyring，或 KeePassXC 的 Secret Service 集成）后重试']];
    for (const [failure, kind, message] of cases) {
      const p = loadPage();
      setBridge(p, () => { if (failure) throw failure; return null; });
      p.el('cookie').value = '  SESSDATA=1 ';
      p.context.saveCookie();
      assert.strictEqual(p.el('toast').textContent, '', 'nothing before the store answers');
      await new Promise((r) => setTimeout(r, 20));
      assert.strictEqual(p.el('toast').textContent, message);
      assert.ok(p.el('toast').classList.contains(kind));
      assert.deepStrictEqual(JSON.parse(JSON.stringify(p.context.__bridgeCalls[0])), ['secret_store', { name: 'cookie', value: 'SESSDATA=1' }]);
    }
  });

  // Every toast of a page, in order.
  const recordToasts = (p) => {
    const list = [];
    p.context.__recordToast = (m, k) => list.push([String(m), k || 'info']);
    p.run('toast = (m, k) => __recordToast(m, k);');
    return list;
  };
  const settle = () => new Promise((r) => setTimeout(r, 5));

  await test('store failures: one message per failing streak of each secret, a success ends it', async () => {
    const p = loadPage();
    let failing = true;
    setBridge(p, (cmd) => {
      if ((cmd === 'secret_store' || cmd === 'secret_clear') && failing) throw new Error('No such secret collection at path: /');
      return null;
    });
    const toasts = recordToasts(p);
    const type = async (value) => { p.el('asr-key').value = value; p.context.onAsrKeyInput(); await settle(); };
    for (const v of ['s', 'sk', 'sk-', 'sk-1']) await type(v);
    assert.strictEqual(toasts.length, 1, 'one message for four failing keystrokes');
    assert.deepStrictEqual(toasts[0], ['转写 Key 未能存入系统密钥存储，重启后不会被记住：No such secret collection at path: /。' +
      '请启动 Secret Service（例如 GNOME 密钥环 gnome-keyring，或 KeePassXC 的 Secret Service 集成）后重试', 'err']);
    failing = false;
    await type('sk-12');
    assert.strictEqual(toasts.length, 1, 'a success says nothing');
    failing = true;
    await type('sk-123');
    await type('sk-1234');
    assert.strictEqual(toasts.length, 2, 'a new streak after a success is told once');
    // The cookie keeps its own streak, and its save button is always answered.
    p.el('cookie').value = 'SESSDATA=1';
    p.context.saveCookie();
    await settle();
    p.context.saveCookie();
    await settle();
    assert.strictEqual(toasts.length, 4);
    assert.ok(toasts[2][0].startsWith('登录凭据未能存入系统密钥存储，重启后不会被记住'), toasts[2][0]);
    assert.deepStrictEqual(toasts[3], toasts[2]);
  });

  await test('a QR login whose cookie cannot be kept says so, even within a failing streak', async () => {
    const cases = [
      { name: 'kept', fails: false, toldBefore: false, status: '已登录：小明', errors: 0 },
      { name: 'not kept', fails: true, toldBefore: false, status: '已登录：小明（登录凭据未能保存，重启后需重新登录）', errors: 1 },
      { name: 'not kept, streak', fails: true, toldBefore: true, status: '已登录：小明（登录凭据未能保存，重启后需重新登录）', errors: 2 },
    ];
    for (const c of cases) {
      const p = loadPage();
      setBridge(p, (cmd) => { if (cmd === 'secret_store' && c.fails) throw new Error('keyring locked'); return null; });
      const toasts = recordToasts(p);
      if (c.toldBefore) {
        p.el('asr-key').value = 'k';
        p.run("secretsFailing.add('cookie')");
      }
      p.context.handleLoginReply({ status: 'ok', cookie: ' SESSDATA=9 ', user: { name: '小明' } });
      await settle();
      assert.strictEqual(p.el('cookie').value, ' SESSDATA=9 ', c.name);
      assert.strictEqual(p.el('login-status').textContent, c.status, c.name);
      const errors = toasts.filter(([m, k]) => k === 'err' && m.startsWith('登录凭据未能存入系统密钥存储'));
      assert.strictEqual(errors.length, c.fails ? 1 : 0, c.name);
      assert.deepStrictEqual(JSON.parse(JSON.stringify(p.context.__bridgeCalls.filter(([cmd]) => cmd === 'secret_store'))),
        [['secret_store', { name: 'cookie', value: 'SESSDATA=9' }]], c.name);
    }
  });

  await test('a store that cannot be read at start-up is told once', async () => {
    const p = loadPage();
    setBridge(p, (cmd) => { if (cmd === 'secret_load') throw new Error('The name is not activatable'); return null; });
    const toasts = recordToasts(p);
    await p.context.loadSecrets();
    await settle();
    assert.ok(toasts.length >= 1);
    assert.ok(toasts.every(([m, k]) => k === 'err' && m === '无法读取系统密钥存储，已保存的登录凭据和转写 Key 未能载入：' +
      'The name is not activatable。请启动 Secret Service（例如 GNOME 密钥环 gnome-keyring，或 KeePassXC 的 Secret Service 集成）后重试'), JSON.stringify(toasts));
    // The first failing write of either secret then adds nothing.
    p.el('asr-key').value = 'k';
    setBridge(p, () => { throw new Error('down'); });
    const before = toasts.length;
    p.context.onAsrKeyInput();
    await settle();
    assert.strictEqual(toasts.length, before);
  });

  // Waits for a state of the page, polling, with a generous limit.
  const until = async (what, cond) => {
    for (let i = 0; i < 500; i++) {
      if (cond()) return;
      await new Promise((r) => setTimeout(r, 20));
    }
    assert.fail('never: ' + what);
  };

  await test('the store hint names the running desktop\'s store, even when the desktop answers late', async () => {
    const kwallet = '请启动 Secret Service（例如 KDE 钱包 KWallet，或 KeePassXC 的 Secret Service 集成）后重试';
    const gnome = '请启动 Secret Service（例如 GNOME 密钥环 gnome-keyring，或 KeePassXC 的 Secret Service 集成）后重试';
    const cases = [
      ['kwallet', { restore_from: 'window-list', secret_store: 'kwallet' }, kwallet],
      ['gnome-keyring', { restore_from: 'activities', secret_store: 'gnome-keyring' }, gnome],
      ['an older shell', { restore_from: 'activities' }, gnome],
      ['a store not known yet', { secret_store: 'something-new' }, gnome],
      ['no answer', null, gnome],
      ['refused', new Error('未知命令: get_desktop_info'), gnome],
    ];
    for (const [name, desktop, hint] of cases) {
      const p = loadPage();
      let answerDesktop;
      const desktopAsked = new Promise((r) => { answerDesktop = r; });
      setBridge(p, (cmd) => {
        if (cmd === 'secret_load') throw new Error('The name is not activatable');
        if (cmd === 'get_desktop_info') {
          return desktopAsked.then(() => { if (desktop instanceof Error) throw desktop; return desktop; });
        }
        return null;
      });
      const toasts = recordToasts(p);
      await p.context.loadSecrets();
      await settle();
      assert.deepStrictEqual(toasts, [], name + ': the message waits for the desktop');
      answerDesktop();
      await until(name, () => toasts.length >= 1);
      assert.ok(toasts.every(([m]) => m.endsWith('未能载入：The name is not activatable。' + hint)), name + ': ' + JSON.stringify(toasts));
      assert.strictEqual(p.context.__bridgeCalls.filter(([c]) => c === 'get_desktop_info').length, 1, name + ': asked once');
    }
  });

  await test('the tray\'s folder entry opens the next note\'s folder before any note, the shown note\'s after', async () => {
    const cases = [
      { name: 'no note, the start folder', outdir: '', folder: { path: '/start', exists: true },
        opened: ['/start'], toasts: [] },
      { name: 'no note, a typed folder', outdir: ' ~/notes ', folder: { path: '/home/u/notes', exists: true },
        opened: ['/home/u/notes'], toasts: [] },
      { name: 'no note, a folder not made yet', outdir: '~/new', folder: { path: '/home/u/new', exists: false },
        opened: [], toasts: [['笔记输出目录还不存在: /home/u/new（生成笔记时会自动创建）', 'info']] },
      { name: 'no note, the shell cannot tell', outdir: '', folder: new Error('未知命令: get_output_folder'),
        opened: [], toasts: [['打开目录失败: 未知命令: get_output_folder', 'err']] },
      { name: 'no note, the folder does not open', outdir: '', folder: { path: '/start', exists: true }, openFails: true,
        opened: ['/start'], toasts: [['打开目录失败: 无法打开目录: no handler', 'err']] },
      { name: 'a note shown', note: '/n/a.md', outdir: '/elsewhere', opened: ['/n/a.md'], toasts: [] },
    ];
    for (const c of cases) {
      const p = loadPage();
      const handlers = {};
      p.context.lorvane = { invoke: () => null, listen: (event, h) => { handlers[event] = h; } };
      setBridge(p, (cmd, args) => {
        if (cmd === 'get_output_folder') { if (c.folder instanceof Error) throw c.folder; return c.folder; }
        if (cmd === 'open_folder' && c.openFails) throw new Error('无法打开目录: no handler');
        return null;
      });
      p.context.initFrame();
      const toasts = recordToasts(p);
      if (c.note) p.run(`currentFilePath = ${JSON.stringify(c.note)};`);
      else p.el('studio-content').classList.add('hidden');
      p.el('outdir').value = c.outdir;
      handlers['tray-open-folder']();
      const calls = () => p.context.__bridgeCalls.map(([cmd, args]) => [cmd, JSON.parse(JSON.stringify(args))]);
      await until(c.name, () => toasts.length >= c.toasts.length &&
        calls().filter(([cmd]) => cmd === 'open_folder').length >= c.opened.length &&
        calls().some(([cmd]) => cmd === (c.note ? 'open_folder' : 'get_output_folder')));
      await settle();
      const asked = calls().filter(([cmd]) => cmd === 'get_output_folder');
      assert.deepStrictEqual(asked, c.note ? [] : [['get_output_folder', { outdir: c.outdir }]], c.name);
      assert.deepStrictEqual(calls().filter(([cmd]) => cmd === 'open_folder').map(([, a]) => a.path), c.opened, c.name);
      assert.deepStrictEqual(toasts, c.toasts, c.name);
      // what is said is said with the window shown, before the message
      const order = calls().map(([cmd]) => cmd).filter((cmd) => cmd === 'show_window');
      assert.strictEqual(order.length, c.toasts.length ? 1 : 0, c.name + ': window shown to tell');
    }
    // The top bar's button keeps to the shown note: with none it does nothing.
    const p = loadPage();
    setBridge(p, () => ({ path: '/start', exists: true }));
    p.el('studio-content').classList.add('hidden');
    p.context.openNoteFolder();
    await settle();
    assert.deepStrictEqual(p.context.__bridgeCalls, []);
  });

  await test('closing, the status pill and the about view tell whether the tray is there', async () => {
    const cases = [
      { tray: true, close: '已最小化至系统托盘，右键托盘图标可退出或呼出', hide: '已最小化至系统托盘', pill: 'GTK 3 / WebKitGTK 原生托盘就绪',
        about: '关闭窗口自动最小化至系统托盘，右键托盘图标可一键呼出或快速抓取剪贴板。' },
      { tray: false, close: '已最小化窗口（系统托盘不可用）', hide: '已最小化窗口（系统托盘不可用）', pill: 'GTK 3 / WebKitGTK 系统托盘不可用',
        about: '关闭窗口时最小化（系统托盘不可用），可从任务栏或窗口列表恢复。' },
    ];
    for (const c of cases) {
      const p = loadPage();
      setBridge(p, (cmd) => (cmd === 'close_window' || cmd === 'hide_to_tray' || cmd === 'is_tray_shown' ? c.tray : null));
      const toasts = recordToasts(p);
      p.context.closeWindow();
      await settle();
      p.context.hideToTray();
      await settle();
      await p.context.refreshTrayStatus();
      assert.deepStrictEqual(toasts.map(([m]) => m), [c.close, c.hide], String(c.tray));
      assert.strictEqual(p.el('shell-status-text').textContent, c.pill);
      assert.strictEqual(p.el('shell-status-text').title, c.pill, 'the whole status as the tooltip');
      assert.strictEqual(p.el('about-tray-text').textContent, c.about, String(c.tray));
    }
  });

  await test('job polls: a failed job shows its message; an unknown job is a failed poll', async () => {
    const cases = [
      ['{"done":0.0,"error":"视频不存在","phase":"失败","result":{"error":"视频不存在"},"status":"error","total":0.0}', '生成失败: 视频不存在', true],
      ['{"error":"任务不存在或已结束"}', '查询进度异常: 任务不存在或已结束', false],
    ];
    for (const [reply, message, cardHidden] of cases) {
      const p = loadPage();
      setBridge(p, (cmd, args) => (args.path === '/api/fetch' ? '{"job":"j"}' : reply));
      p.el('target').value = 'BV1';
      await p.context.generate();
      await new Promise((r) => setTimeout(r, 1000));
      assert.strictEqual(p.el('toast').textContent, message);
      assert.strictEqual(p.el('progress-card').classList.contains('hidden'), cardHidden, message);
      assert.strictEqual(p.run('pollTimer'), null);
    }
  });

  await test('page markup: no inline handlers, scripts only by the built hash', () => {
    const markup = html.slice(0, html.indexOf('<script>')) + html.slice(html.lastIndexOf('</script>'));
    assert.deepStrictEqual(markup.match(/\son[a-z]+\s*=/gi), null, 'inline event handlers');
    assert.strictEqual(/<[a-z][^>]*\son[a-z]+\s*=/i.test(script), false, 'handlers in markup the script makes');
    const policy = html.match(/http-equiv="Content-Security-Policy" content="([^"]*)"/)[1];
    assert.strictEqual(policy.match(/script-src ([^;]*);/)[1], '@PAGE_SCRIPT_HASH@', 'filled in by the build');
    assert.strictEqual(policy.match(/img-src ([^;]*);/)[1], 'data: http: https:');
  });

  await test('toast queue: a warning follows the success; a toast meanwhile keeps it queued', async () => {
    const p = loadPage();
    const wait = (ms) => new Promise((r) => setTimeout(r, ms));
    const shown = () => [p.el('toast').textContent, p.el('toast').className];
    p.run('toast("笔记生成成功！", "ok"); queueToast("跳过关键帧：无图", "warn", 1500);');
    assert.deepStrictEqual(shown(), ['笔记生成成功！', 'toast show ok']);
    await wait(1500);
    p.run('toast("另一条", "info");');
    await wait(1500);
    assert.deepStrictEqual(shown(), ['另一条', 'toast show info'], 'a toast replaces the one shown at once');
    await wait(2000);
    assert.deepStrictEqual(shown(), ['跳过关键帧：无图', 'toast show warn'], 'the queued warning after it');
    await wait(1500);
    assert.strictEqual(p.el('toast').classList.contains('show'), false, 'hidden after its own time');
    p.run('queueToast("空闲时立即显示", "warn");');
    assert.deepStrictEqual(shown(), ['空闲时立即显示', 'toast show warn']);
  });

  await test('job polls: a done job with a warning queues it after the success', async () => {
    const p = loadPage();
    setBridge(p, (cmd, args) => (args.path === '/api/fetch' ? '{"job":"j"}'
      : '{"status":"done","phase":"完成","done":0,"total":0,"result":{"markdown":"# a","path":"/a.md","meta":{"title":"A"},"warning":"跳过关键帧：x"}}'));
    p.run('renderResult = () => {};');
    p.el('target').value = 'BV1';
    await p.context.generate();
    await new Promise((r) => setTimeout(r, 1000));
    assert.strictEqual(p.el('toast').textContent, '笔记生成成功！');
    assert.deepStrictEqual(JSON.parse(JSON.stringify(p.run('toastQueue'))), [{ message: '跳过关键帧：x', kind: 'warn', ms: 5000 }]);
  });

  await test('tray texts follow the tray, the restore hint the desktop', async () => {
    const withTray = { close: '关闭 (最小化到托盘)', button: '最小化到托盘', core: '带有后台托盘核心', label: '原生托盘核心',
      about: '关闭窗口自动最小化至系统托盘，右键托盘图标可一键呼出或快速抓取剪贴板。' };
    const without = (hint) => ({ close: '关闭 (最小化窗口)', button: '最小化窗口', core: '关闭窗口时最小化、程序继续运行',
      label: '窗口最小化', about: '关闭窗口时最小化（系统托盘不可用），' + hint + '。' });
    // tray shown, the desktop's answer, the texts, the texts once the tray has come or gone
    const cases = [
      [true, { restore_from: 'activities' }, withTray, without('可从「活动」概览恢复')],
      [false, { restore_from: 'activities' }, without('可从「活动」概览恢复'), withTray],
      [false, { restore_from: 'window-list' }, without('可从任务栏或窗口列表恢复'), withTray],
      [false, { restore_from: 'something-new' }, without('可从任务栏或窗口列表恢复'), withTray],
      [false, null, without('可从任务栏或窗口列表恢复'), withTray],
      [false, new Error('未知命令: get_desktop_info'), without('可从任务栏或窗口列表恢复'), withTray],
    ];
    const shown = (p) => ({ close: p.el('btn-close').title, button: p.el('tray-btn-text').textContent,
      core: p.el('about-core-text').textContent, label: p.el('about-tray-label').textContent,
      about: p.el('about-tray-text').textContent });
    for (const [tray, desktop, want, then] of cases) {
      const p = loadPage();
      const state = { tray };
      setBridge(p, (cmd) => {
        if (cmd === 'is_tray_shown') return state.tray;
        if (cmd === 'get_desktop_info') { if (desktop instanceof Error) throw desktop; return desktop; }
        return null;
      });
      const name = tray + ' ' + JSON.stringify(desktop && (desktop.message || desktop));
      await p.context.refreshTrayStatus();
      assert.deepStrictEqual(shown(p), want, name);
      // a tray host that comes (or goes) later brings the other texts
      state.tray = !tray;
      await p.context.refreshTrayStatus();
      assert.deepStrictEqual(shown(p), then, name + ' then');
      assert.strictEqual(p.context.__bridgeCalls.filter(([c]) => c === 'get_desktop_info').length, 1, 'the desktop asked once');
    }
  });

  await test('Enter submits a field, not while an input method composes', () => {
    const cases = [
      [{ key: 'Enter', keyCode: 13 }, true], [{ key: 'Enter', keyCode: 13, isComposing: true }, false],
      [{ key: 'Enter', keyCode: 229 }, false], [{ key: 'Process', keyCode: 229 }, false], [{ key: 'a', keyCode: 65 }, false],
    ];
    for (const [ev, want] of cases) assert.strictEqual(page.context.isSubmitEnter(ev), want, JSON.stringify(ev));
  });

  await test('cards act as buttons from the keyboard; the lightbox keeps the focus and gives it back', () => {
    const p = loadPage();
    p.el('lightbox-modal').classList.add('hidden');
    const clicks = [];
    const card = p.context.document.createElement('div');
    card.tagName = 'DIV';
    card.setAttribute('role', 'button');
    card.click = () => clicks.push('card');
    const button = p.context.document.createElement('button');
    button.tagName = 'BUTTON';
    button.setAttribute('role', 'button');
    button.click = () => clicks.push('button');
    const key = (type, target, props) => {
      const ev = Object.assign({ target, prevented: false, preventDefault() { this.prevented = true; } }, props);
      p.context[type === 'down' ? 'onPageKeyDown' : 'onPageKeyUp'](ev);
      return ev.prevented;
    };
    const cases = [
      ['down', card, { key: 'Enter' }, true, ['card']],
      ['down', card, { key: 'Enter', repeat: true }, true, []],
      ['down', card, { key: ' ' }, true, []],
      ['up', card, { key: ' ' }, true, ['card']],
      ['down', card, { key: 'Enter', ctrlKey: true }, false, []],
      ['down', card, { key: 'a' }, false, []],
      ['down', button, { key: 'Enter' }, false, []],
      ['up', button, { key: ' ' }, false, []],
    ];
    for (const [type, target, props, prevented, want] of cases) {
      clicks.length = 0;
      const name = type + ' ' + target.tagName + ' ' + JSON.stringify(props);
      assert.strictEqual(key(type, target, props), prevented, name);
      assert.deepStrictEqual(clicks, want, name);
    }
    const focused = [];
    card.isConnected = true;
    card.focus = () => focused.push('card');
    p.el('lightbox-close').focus = () => focused.push('close');
    p.el('lightbox-img').style.removeProperty = () => {};
    p.context.document.activeElement = card;
    p.context.__zoomImage('data:image/png;base64,AA', '关键帧 00:05');
    assert.deepStrictEqual(focused, ['close'], 'the focus moves into the lightbox');
    clicks.length = 0;
    assert.strictEqual(key('down', card, { key: 'Tab' }), true, 'Tab stays inside');
    assert.strictEqual(key('down', card, { key: 'Enter' }), false, 'the cards behind take no keys');
    assert.deepStrictEqual(clicks, []);
    assert.strictEqual(key('down', p.el('lightbox-close'), { key: 'Escape' }), true);
    assert.strictEqual(p.el('lightbox-modal').classList.contains('hidden'), true, 'Escape closes');
    assert.deepStrictEqual(focused, ['close', 'card'], 'the focus goes back to the card');
    p.context.closeLightbox();
    assert.deepStrictEqual(focused, ['close', 'card'], 'closing a closed lightbox moves nothing');
  });

  await test('an open history view follows a saved and a deleted note', () => {
    const ls = new FakeStorage();
    const p = loadPage({ localStorage: ls });
    const list = p.el('history-list');
    p.context.saveHistory({ markdown: 'a', path: '/a.md', meta: { title: '隐藏时', bvid: 'BVa' } });
    assert.strictEqual(list.innerHTML, '', 'a hidden view is built on entry');
    p.el('view-history').classList.add('active');
    p.context.loadHistory();
    p.context.saveHistory({ markdown: 'b', path: '/b.md', meta: { title: '打开时', bvid: 'BVb' } });
    assert.ok(list.innerHTML.includes('打开时') && list.innerHTML.includes('隐藏时'), list.innerHTML);
    assert.ok(list.innerHTML.indexOf('打开时') < list.innerHTML.indexOf('隐藏时'), 'newest first');
    p.context.deleteHistoryEntry(JSON.parse(ls.getItem('lorvane-history'))[0]);
    assert.ok(!list.innerHTML.includes('打开时') && list.innerHTML.includes('隐藏时'), list.innerHTML);
  });

  await test('a page loaded again takes up the job it left running; an unknown job is forgotten quietly', async () => {
    const storage = new FakeStorage();
    const done = '{"status":"done","phase":"完成","done":0,"total":0,"result":{"markdown":"# a","path":"/a.md","meta":{"title":"A","bvid":"BVa"}}}';
    const running = '{"status":"running","phase":"正在提取关键帧…","done":0,"total":0,"result":null,"error":null}';
    // The first page starts a job and ends (its web process) while it runs.
    const first = loadPage({ localStorage: storage });
    setBridge(first, (cmd, args) => (args.path === '/api/fetch' ? '{"job":"j1"}' : running));
    first.run('renderResult = () => {};');
    first.el('target').value = 'BV1';
    await first.context.generate();
    assert.strictEqual(storage.getItem('lorvane-running-job'), 'j1', 'kept while it runs');
    first.run('stopPolling();');
    // The page loaded again follows it to its end, result and history included.
    const again = loadPage({ localStorage: storage });
    const polled = [];
    setBridge(again, (cmd, args) => { polled.push(args.path); return done; });
    again.run('renderResult = (r) => { globalThis.rendered = r.path; };');
    await again.context.resumeRunningJob();
    assert.strictEqual(again.el('go').disabled, true, 'busy while it is followed');
    await new Promise((r) => setTimeout(r, 1000));
    assert.deepStrictEqual(polled.slice(0, 1), ['/api/job?id=j1']);
    assert.strictEqual(again.run('globalThis.rendered'), '/a.md');
    assert.strictEqual(JSON.parse(storage.getItem('lorvane-history'))[0].path, '/a.md');
    assert.strictEqual(storage.getItem('lorvane-running-job'), null, 'forgotten once done');
    assert.strictEqual(again.el('go').disabled, false);
    // A job the service does not know (the program started anew): no error toast.
    storage.setItem('lorvane-running-job', 'gone');
    const fresh = loadPage({ localStorage: storage });
    setBridge(fresh, () => '{"error":"任务不存在"}');
    fresh.el('progress-card').classList.add('hidden');
    await fresh.context.resumeRunningJob();
    assert.strictEqual(storage.getItem('lorvane-running-job'), null);
    assert.strictEqual(fresh.el('progress-card').classList.contains('hidden'), true);
    assert.ok(!fresh.el('go').disabled);
    assert.ok(!fresh.el('toast').classList.contains('show'), 'no toast: ' + fresh.el('toast').textContent);
    // Nothing stored: nothing is polled.
    const idle = loadPage({ localStorage: new FakeStorage() });
    setBridge(idle, () => done);
    await idle.context.resumeRunningJob();
    assert.deepStrictEqual(idle.context.__bridgeCalls, []);
  });

  await test('a run started while the old job is taken up is the one followed, shown and kept', async () => {
    const old = '{"status":"running","phase":"正在提取关键帧…","done":0,"total":0,"result":null,"error":null}';
    const fresh = '{"status":"done","phase":"完成","done":0,"total":0,"result":{"markdown":"# new","path":"/new.md","meta":{"title":"新","bvid":"BVnew"}}}';
    // which answer comes first: the old job's look-up or the new run's start
    for (const first of ['the old job', 'the new run']) {
      const storage = new FakeStorage();
      storage.setItem('lorvane-running-job', 'old');
      const p = loadPage({ localStorage: storage });
      const gates = {};
      const gate = (name) => new Promise((r) => { gates[name] = r; });
      const oldLookup = gate('old');
      const fetchAnswer = gate('fetch');
      setBridge(p, (cmd, args) => {
        if (args.path === '/api/fetch') return fetchAnswer.then(() => '{"job":"new"}');
        if (args.path === '/api/job?id=old') return oldLookup.then(() => old);
        if (args.path === '/api/job?id=new') return fresh;
        return null;
      });
      p.run('renderResult = (r) => { globalThis.rendered = r.path; };');
      const resumed = p.context.resumeRunningJob();
      p.el('target').value = 'BVnew';
      const started = p.context.generate();
      const order = first === 'the old job' ? ['old', 'fetch'] : ['fetch', 'old'];
      for (const name of order) {
        gates[name]();
        await settle();
      }
      await Promise.all([resumed, started]);
      await until(first, () => p.run('globalThis.rendered') === '/new.md' && !p.el('go').disabled);
      const polled = p.context.__bridgeCalls.map(([, a]) => a.path).filter((path) => path.startsWith('/api/job'));
      assert.deepStrictEqual(polled.filter((path) => path === '/api/job?id=old'), ['/api/job?id=old'], first + ': the old job is only looked up');
      assert.strictEqual(JSON.parse(storage.getItem('lorvane-history'))[0].path, '/new.md', first);
      assert.strictEqual(storage.getItem('lorvane-running-job'), null, first);
      assert.strictEqual(p.run('activeJobId'), 'new', first);
      p.run('stopPolling();');
    }
  });

  await test('download view: engine status and local choice labels follow the local speech service', async () => {
    const selectAt = html.indexOf('<select id="transcribe">');
    const select = html.slice(selectAt, html.indexOf('</select>', selectAt));
    const parsed = [...select.matchAll(/<option value="([^"]*)"[^>]*>([^<]*)<\/option>/g)].map((m) => ({ value: m[1], textContent: m[2] }));
    assert.strictEqual(parsed.length, 8);
    const local = ['vosk-cn', 'tiny', 'base', 'small'];
    for (const o of parsed) {
      assert.strictEqual(/本机|离线/.test(o.textContent), local.includes(o.value), `"${o.textContent}" is labelled local exactly when it is a local choice`);
    }
    const p = loadPage();
    assert.deepStrictEqual([...p.run('LOCAL_CHOICES')], local, 'the page keeps the service\'s list');
    p.el('transcribe').options = parsed.map((o) => Object.assign({}, o));
    const untrue = /内置|已就绪|无需连接|秒速|已配置/;
    for (const [installed, setName] of [[false, 'none'], [false, 'none again'], [true, 'set'], [false, 'unset later']]) {
      setBridge(p, () => JSON.stringify({ installed, installable: false, phase: 'x' }));
      await p.context.checkWhisperDeps();
      parsed.forEach((o, i) => {
        const want = o.textContent + (!installed && local.includes(o.value) ? ' (需安装依赖)' : '');
        assert.strictEqual(p.el('transcribe').options[i].textContent, want, `${setName}: "${o.value}"`);
      });
      for (const name of ['vosk', 'whisper']) {
        const badge = p.el(name + '-badge');
        assert.strictEqual(badge.textContent, installed ? '经本地服务' : '未设置', `${setName}: ${name} badge`);
        assert.strictEqual(badge.className, 'badge ' + (installed ? 'ok' : 'bad'), `${setName}: ${name} badge colour`);
        const text = p.el(name + '-text').textContent;
        assert.ok(text.includes('LORVANE_STT_URL') && text.includes('不发往云端'), `${setName}: ${name}: ${text}`);
        assert.strictEqual(text.includes('改选云端转写'), !installed, `${setName}: ${name} says what to do`);
        assert.ok(!untrue.test(text), `${setName}: ${name}: ${text}`);
      }
    }
    // A failed status request changes nothing.
    setBridge(p, () => { throw new Error('down'); });
    p.run('shellInvoke = () => Promise.reject(new Error("down")); fetch = () => Promise.reject(new Error("down"));');
    await p.context.checkWhisperDeps();
    assert.strictEqual(p.el('whisper-badge').textContent, '未设置');
    assert.ok(p.el('transcribe').options[5].textContent.endsWith(' (需安装依赖)'));
  });

  await test('download view: no text claims a built-in, installed or ready engine', () => {
    const at = html.indexOf('<section class="view" id="view-download">');
    const view = html.slice(at, html.indexOf('</section>', at));
    for (const claim of ['内置', '已就绪', '就绪', '无需连接', '42 MB', '安装 whisper 依赖', 'btn-install-deps', '完整版']) {
      assert.ok(!view.includes(claim), `the download view does not say "${claim}"`);
    }
    assert.ok(!script.includes('/api/deps/install'), 'no install request is made');
    assert.ok(view.includes('<option value="auto" selected>自动</option>'));
  });

  let failed = 0;
  for (const [name, err] of results) {
    if (err) { failed++; console.log('FAIL ' + name + '\n  ' + (err.stack || err).toString().split('\n').slice(0, 6).join('\n  ')); } else console.log('ok   ' + name);
  }
  console.log(results.length - failed + '/' + results.length + ' passed');
  process.exit(failed ? 1 : 0);
})();
