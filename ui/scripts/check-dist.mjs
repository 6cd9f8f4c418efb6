#!/usr/bin/env node
// Checks a built front end against what the host embeds and serves: one page whose only script and style
// sheet are the single bundle and the single style sheet under /assets/, loaded cross-origin, with no
// inline script or style (the host's policy would refuse them).
// Usage: node scripts/check-dist.mjs DIST_DIR
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { JSDOM } from 'jsdom';

const dist = process.argv[2];
if (!dist) {
  console.error('usage: check-dist.mjs DIST_DIR');
  process.exit(2);
}

const problems = [];
const expect = (condition, problem) => {
  if (!condition) problems.push(problem);
};

const assets = readdirSync(join(dist, 'assets'));
const scripts = assets.filter((name) => name.endsWith('.js'));
const sheets = assets.filter((name) => name.endsWith('.css'));
expect(scripts.length === 1, `one script bundle expected, found ${scripts.join(', ') || 'none'}`);
expect(sheets.length === 1, `one style sheet expected, found ${sheets.join(', ') || 'none'}`);
expect(
  readdirSync(dist).every((name) => name === 'index.html' || name === 'assets'),
  `only index.html and assets/ expected at the top, found ${readdirSync(dist).join(', ')}`,
);

const html = readFileSync(join(dist, 'index.html'), 'utf8');
const { document } = new JSDOM(html).window;
const attr = (selector, name) => document.querySelector(selector)?.getAttribute(name) ?? null;

expect(html.trimStart().toLowerCase().startsWith('<!doctype html>'), 'not an HTML5 document');
expect(document.documentElement.getAttribute('lang') === 'en', 'root language is not "en"');
expect(attr('head meta[charset]', 'charset')?.toUpperCase() === 'UTF-8', 'character set is not UTF-8');
expect(
  attr('head meta[name="viewport"]', 'content') === 'width=device-width, initial-scale=1.0',
  'viewport setting differs',
);
expect(attr('head meta[name="theme-color"]', 'content') === '#090b0f', 'theme colour differs');
expect(document.title === 'Quorvel Control Center', `title is "${document.title}"`);

const scriptTags = [...document.querySelectorAll('script')];
expect(scriptTags.length === 1, `one script element expected, found ${scriptTags.length}`);
const [script] = scriptTags;
if (script) {
  expect(script.parentElement === document.head, 'the script is not in the head');
  expect(script.getAttribute('type') === 'module', 'the script is not a module');
  expect(script.hasAttribute('crossorigin'), 'the script lacks the crossorigin attribute');
  expect(script.getAttribute('src') === `/assets/${scripts[0]}`, `the script source is ${script.getAttribute('src')}`);
  expect(script.textContent.trim() === '', 'the script element has inline content');
}

const links = [...document.querySelectorAll('link')];
const sheetLinks = links.filter((link) => link.getAttribute('rel') === 'stylesheet');
expect(links.length === 1 && sheetLinks.length === 1, `one style sheet link expected, found ${links.length} links`);
const [sheet] = sheetLinks;
if (sheet) {
  expect(sheet.parentElement === document.head, 'the style sheet is not in the head');
  expect(sheet.hasAttribute('crossorigin'), 'the style sheet lacks the crossorigin attribute');
  expect(sheet.getAttribute('href') === `/assets/${sheets[0]}`, `the style sheet is ${sheet.getAttribute('href')}`);
}

expect(document.querySelectorAll('style, [style]').length === 0, 'the page holds inline style');
const body = [...document.body.children];
expect(body.length === 1 && body[0].id === 'root', 'the body must hold exactly the #root element');
expect(document.getElementById('root')?.childNodes.length === 0, '#root is not empty');

for (const problem of problems) console.error(`${dist}: ${problem}`);
process.exit(problems.length > 0 ? 1 : 0);
