import { withProfile, sleep } from "../tests/desktop/harness.mjs";
await withProfile(async (profile) => {
  const app = await profile.launch({ binary: process.env.BIN, env: { QUORVEL_SIM_UNITS: process.env.UNITS ?? "" } });
  await sleep(8000);
  await app.script(`
    window.__t = {};
    const note = (kind, ms) => { const s = (new Error().stack || '').split('\\n').slice(2, 4).join(' | '); const k = kind + ' ' + ms + ' ' + s; window.__t[k] = (window.__t[k] ?? 0) + 1; };
    const st = window.setTimeout; window.setTimeout = (f, ms, ...a) => { note('timeout', ms); return st(f, ms, ...a); };
    const si = window.setInterval; window.setInterval = (f, ms, ...a) => { note('interval', ms); return si(f, ms, ...a); };
    const raf = window.requestAnimationFrame; window.requestAnimationFrame = (f) => { note('raf', 0); return raf(f); };
    const ch = window.webkit.messageHandlers.quorvel; const pm = ch.postMessage.bind(ch);
    ch.postMessage = (t) => { note('post ' + JSON.parse(t).cmd, 0); return pm(t); };
  `);
  await sleep(20000);
  const t = await app.script("return window.__t");
  for (const [k, v] of Object.entries(t).sort((a, b) => b[1] - a[1])) console.log(v, k.slice(0, 300));
  console.log(await app.script("return document.getAnimations ? document.getAnimations().map(a => a.animationName + ':' + a.playState + ':' + (a.effect?.target?.className)) : 'n/a'"));
  await app.close().catch(() => {});
});
