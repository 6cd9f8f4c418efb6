// Run in the page by the layout journeys of both engines (Chromium and the desktop window): what a user would
// see as unfinished, measured from the boxes the engine laid out. Each function answers a list of faults,
// empty when all is well; each is sent to the page on its own, so it carries everything it needs.

// What is not drawn is not measured: an element with no box (display: none on its way up), hidden, or what a
// closed <details> holds besides its summary, which an engine may lay out all the same without drawing it.
function drawnInPage(element) {
  if (element.getClientRects().length === 0 || element.closest("details:not([open]) > :not(summary)")) return false;
  const box = element.getBoundingClientRect();
  if (box.width === 0 && box.height === 0) return false;
  const style = getComputedStyle(element);
  return style.visibility !== "hidden" && style.display !== "none";
}

/** `fn` as one page function that carries drawnInPage with it, for `return (${f})()` and page.evaluate(f). */
export function withDrawnInPage(fn) {
  return new Function(`${drawnInPage}\nreturn (${fn}).apply(this, arguments);`);
}

export const layoutFaultsInPage = withDrawnInPage(function layoutFaultsInPage() {
  // Everything that reads as a framed box of its own: nothing inside one may stick out of it.
  const BOXES = [
    ".panel",
    ".card",
    ".side-card",
    ".stage",
    ".lineup-card",
    ".connection-bar",
    ".now-playing",
    ".driving-card",
    ".subnav-button",
    ".autostart-card",
    ".update-dialog",
    ".offer-box",
    ".notes-box",
    ".toast",
    ".top-bar",
    ".footer",
  ].join(", ");

  // Holders of the device pictures, which may reach past their box by design (the stage clips them).
  const OVERHANGING = ".stage-picture";

  // Controls whose text must show whole unless the look asks for an ellipsis.
  const CONTROLS = "button, [role=tab], .pill, .local-pill, .demo-badge, .unsaved-chip, .language-code";

  const faults = [];
  const describe = (element) => {
    const classes = [...element.classList].slice(0, 2).join(".");
    const text = (element.textContent ?? "").trim().replace(/\s+/g, " ").slice(0, 40);
    return `${element.tagName.toLowerCase()}${classes ? `.${classes}` : ""}${text ? ` "${text}"` : ""}`;
  };
  // Drawings keep their own geometry (the device pictures are drawn larger than the area they stand in,
  // turned, and clipped by the stage), and decorations are hidden from assistive technology; neither is
  // laid out as content.
  const content = (element) =>
    !(element.parentElement?.closest("svg") || element.closest("[aria-hidden=true], .device-art")) && drawnInPage(element);

  const page = document.scrollingElement;
  if (page.scrollWidth > page.clientWidth) faults.push(`the window scrolls sideways (${page.scrollWidth} > ${page.clientWidth})`);
  for (const area of document.querySelectorAll(".page-area")) {
    if (area.scrollWidth > area.clientWidth + 1) {
      faults.push(`the page area scrolls sideways (${area.scrollWidth} > ${area.clientWidth})`);
    }
  }

  for (const box of document.querySelectorAll(BOXES)) {
    if (!drawnInPage(box)) continue;
    const outer = box.getBoundingClientRect();
    for (const element of box.querySelectorAll("*")) {
      if (element.parentElement.closest(BOXES) !== box || !content(element)) continue;
      const inner = element.getBoundingClientRect();
      const out = Math.max(outer.left - inner.left, inner.right - outer.right, outer.top - inner.top, inner.bottom - outer.bottom);
      if (out > 1) faults.push(`${describe(element)} leaves ${describe(box)} by ${Math.round(out)} px`);
    }
  }

  // Content that spills past a box that does not clip it (text that does not fit, a list wider than its column).
  for (const element of document.querySelectorAll(".page-area *, dialog *, .autostart-card *")) {
    if (element.matches(`svg, svg *, input, textarea, select, option, ${OVERHANGING}`) || !content(element)) continue;
    const style = getComputedStyle(element);
    if (style.display === "inline" || style.overflowX !== "visible" || element.clientWidth === 0) continue;
    if (element.scrollWidth > element.clientWidth + 1) {
      faults.push(`${describe(element)} spills ${element.scrollWidth - element.clientWidth} px past its own box`);
    }
  }

  // Texts side by side or one above the other in one parent never run into each other. Left out, as laid
  // over the others on purpose: boxes placed out of the flow (absolute or fixed), unless they are controls,
  // which must not cover text. A wrapped inline text is compared line by line, not by its outer box.
  const layered = (element) => {
    const position = getComputedStyle(element).position;
    return (position === "absolute" || position === "fixed") && !element.matches("button, a, input, select, textarea");
  };
  // Elements holding text, found from the text nodes up in one pass (asking each element for its text
  // content would read the page's text once per level of nesting).
  const holdsText = new Set();
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.data.trim()) continue;
    for (let e = node.parentElement; e && !holdsText.has(e); e = e.parentElement) holdsText.add(e);
  }
  const parents = new Set([...holdsText].map((e) => e.parentElement));
  for (const parent of parents) {
    if (!parent || parent.closest("svg")) continue;
    const texts = [];
    for (const child of parent.children) {
      if (!holdsText.has(child) || !content(child) || layered(child)) continue;
      texts.push({ child, boxes: [...child.getClientRects()].filter((r) => r.width > 0 && r.height > 0) });
    }
    for (let i = 0; i < texts.length; i++) {
      for (let j = i + 1; j < texts.length; j++) {
        let worst = 0;
        for (const a of texts[i].boxes) {
          for (const b of texts[j].boxes) {
            const across = Math.min(a.right, b.right) - Math.max(a.left, b.left);
            const down = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
            worst = Math.max(worst, Math.min(across, down));
          }
        }
        if (worst > 1) faults.push(`${describe(texts[i].child)} and ${describe(texts[j].child)} overlap by ${Math.round(worst)} px`);
      }
    }
  }

  for (const control of document.querySelectorAll(CONTROLS)) {
    if (!content(control) || getComputedStyle(control).textOverflow === "ellipsis") continue;
    if (control.scrollWidth > control.clientWidth + 1) faults.push(`${describe(control)} cuts its text`);
  }

  // Short labels stay on one line: the text of a shared button, a link, a tab, a language button, a pill, an
  // overline or a status label never wraps. (Card-like buttons hold paragraphs and may.)
  const LABELS = ".button, .link-button, .language-button, [role=tab], .pill, .local-pill, .demo-badge, .unsaved-chip, .overline, .small-label";
  for (const label of document.querySelectorAll(LABELS)) {
    if (!content(label)) continue;
    const texts = document.createTreeWalker(label, NodeFilter.SHOW_TEXT);
    for (let node = texts.nextNode(); node; node = texts.nextNode()) {
      if (!node.data.trim() || node.parentElement.closest("svg")) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
      if (lines.size > 1) faults.push(`${describe(label)} wraps its text over ${lines.size} lines`);
    }
  }

  // A select shows its chosen entry whole when it is at least as wide as it would be with only that entry.
  for (const select of document.querySelectorAll("select")) {
    if (!content(select) || select.selectedIndex < 0) continue;
    const probe = select.cloneNode(false);
    probe.removeAttribute("id");
    probe.append(new Option(select.options[select.selectedIndex].text));
    Object.assign(probe.style, { position: "absolute", width: "auto", minWidth: "0", maxWidth: "none", visibility: "hidden" });
    select.parentElement.append(probe);
    const needed = probe.getBoundingClientRect().width;
    probe.remove();
    const width = select.getBoundingClientRect().width;
    if (width + 0.5 < needed) faults.push(`${describe(select)} cuts its choice (${Math.round(width)} of ${Math.round(needed)} px)`);
  }
  return faults;
});

// The measured look of the screens, for what is on the page now. `wide`: the window is above 1180 px.
export const lookFaultsInPage = withDrawnInPage(function lookFaultsInPage() {
  const faults = [];
  const wide = window.innerWidth > 1180;
  const px = (value) => Number.parseFloat(value);
  const near = (a, b, what, slack = 0.6) => {
    if (Math.abs(a - b) > slack) faults.push(`${what}: ${Math.round(a * 10) / 10}, expected ${b}`);
  };
  const all = (selector) => [...document.querySelectorAll(selector)].filter(drawnInPage);
  const style = (element, pseudo) => getComputedStyle(element, pseudo);

  // The brand mark's bars stand one above the other, centred, 2 px apart.
  const [top, bottom] = all(".brand-mark span").map((bar) => bar.getBoundingClientRect());
  if (top && bottom) {
    near(bottom.top - top.bottom, 2, "gap between the brand bars");
    near(top.left + top.width / 2, bottom.left + bottom.width / 2, "brand bars' centres");
  }

  // Overlines: the shared small label above headings.
  for (const label of all(".stat-tile .overline, .lineup-card .overline")) {
    const s = style(label);
    const look = [s.fontSize, s.color, s.fontWeight, s.letterSpacing].join(" ");
    if (look !== "10px rgb(162, 167, 174) 600 2px") faults.push(`overline "${label.textContent}" is ${look}`);
  }

  // A heading and the state beside it share one row: the input monitor's live or offline label, the stage's
  // kind and its connection pill.
  for (const row of all(".side-card-head, .stage-top")) {
    const parts = [...row.children].filter((child) => child.getClientRects().length > 0);
    const boxes = parts.map((child) => child.getBoundingClientRect());
    const lowestTop = Math.max(...boxes.map((box) => box.top));
    const highestBottom = Math.min(...boxes.map((box) => box.bottom));
    if (parts.length > 1 && lowestTop >= highestBottom) {
      const texts = parts.map((child) => `"${child.textContent.trim()}"`).join(" and ");
      faults.push(`${texts} stand one below the other, not on one row`);
    }
  }

  for (const picture of all(".garage .stage-picture")) near(picture.getBoundingClientRect().height, wide ? 230 : 210, "picture area height");

  // The garage's mode switch and its Mode row tell the same state.
  for (const card of all(".garage .mode-card")) {
    const row = card.querySelector(".setting-line strong").textContent;
    const active = card.querySelectorAll(".mode-strip button.active").length;
    if ((row === "—") !== (active === 0)) faults.push(`the mode switch marks ${active} button(s) while the Mode row reads "${row}"`);
  }

  // Cards of the device tabs, the firmware card among them, share one padding and one heading size.
  const cards = all(".device-page .card, .device-page .firmware-card");
  for (const card of cards) {
    const s = style(card);
    const heading = card.querySelector("h3:not(.live-heading)");
    const look = `${s.paddingTop} ${s.paddingLeft} ${heading ? style(heading).fontSize : "-"}`;
    if (look !== "24px 24px 17px" && !(look === "24px 24px -")) faults.push(`card ${card.className} has padding and heading ${look}`);
  }
  for (const lines of all(".device-page .setting-lines")) {
    near(px(style(lines).paddingTop), 14, "setting lines' top padding");
    near(px(style(lines).paddingBottom), 14, "setting lines' bottom padding");
  }
  for (const strip of all(".output-strip")) {
    const rows = new Map();
    for (const key of strip.querySelectorAll(".output-key")) {
      const y = Math.round(key.getBoundingClientRect().top);
      rows.set(y, (rows.get(y) ?? 0) + 1);
    }
    const counts = [...rows.values()];
    if (Math.max(...counts) - Math.min(...counts) > 1) faults.push(`the output keys wrap unevenly: ${counts.join(" + ")}`);
  }
  for (const bar of all(".connection-right")) {
    const heights = [...bar.children].map((control) => Math.round(control.getBoundingClientRect().height));
    if (new Set(heights).size > 1) faults.push(`the connection bar's controls differ in height: ${heights.join(", ")}`);
  }

  // The curve plot fills its card up to its largest size, with its captions at the two ends of the frame,
  // just under it.
  for (const plot of all(".curve-plot")) {
    const card = plot.closest(".card");
    const content = card.clientWidth - px(style(card).paddingLeft) - px(style(card).paddingRight);
    near(plot.getBoundingClientRect().width, Math.min(content, 520), "plot width");
    const frame = plot.querySelector(".plot-frame").getBoundingClientRect();
    const captions = [...card.querySelectorAll(".plot-axes span")].map((span) => span.getBoundingClientRect());
    const gap = captions[0].top - frame.bottom;
    if (gap < 0 || gap > 10) faults.push(`axis captions stand ${Math.round(gap)} px below the plot's frame`);
    near(captions[0].left, frame.left, "first caption's left edge", 1);
    near(captions[1].right, frame.right, "second caption's right edge", 1);
  }

  // A pulsing dot's ring swells from the dot's 7 px to 9 px.
  for (const dot of all(".pulse-dot")) {
    const ring = style(dot, "::after");
    const size = px(ring.width);
    const animation = document.getAnimations().find((a) => a.animationName === ring.animationName);
    if (!animation) {
      faults.push("the pulse ring does not run");
      continue;
    }
    const scales = animation.effect.getKeyframes().map((frame) => new DOMMatrix(frame.transform ?? "none").a);
    near(size * scales[0], 7, "pulse ring's first size");
    near(size * scales.at(-1), 9, "pulse ring's last size");
  }

  // The setup drop-downs: at least 176 px wide and as high as every select.
  for (const select of all(".setup-selects select")) {
    const box = select.getBoundingClientRect();
    if (box.width < 175.5 || box.height < 36.5) faults.push(`a setup drop-down is ${Math.round(box.width)}×${Math.round(box.height)} px`);
  }

  // Most driven: a duration never wraps.
  for (const duration of all(".top-list li > :last-child")) {
    if (duration.getClientRects().length > 1 || duration.getBoundingClientRect().height > 20) {
      faults.push(`most driven duration "${duration.textContent}" wraps`);
    }
  }

  // Empty panels: one text style, one gap under what stands above it.
  const empties = all(".driving-page .empty-text").map((text) => {
    const s = style(text);
    const above = text.previousElementSibling.getBoundingClientRect();
    return { look: `${s.fontSize} ${s.color}`, gap: Math.round(text.getBoundingClientRect().top - above.bottom) };
  });
  if (new Set(empties.map((e) => `${e.look} ${e.gap}`)).size > 1) {
    faults.push(`empty texts differ: ${empties.map((e) => `${e.look} gap ${e.gap}`).join("; ")}`);
  }

  // Settings panels: one heading style, rows of equal height, language buttons of equal width.
  const headings = all(".settings-grid .panel-title").map((h) => `${style(h).fontSize} ${style(h).fontWeight}`);
  if (new Set(headings).size > 1) faults.push(`settings headings differ: ${headings.join(", ")}`);
  const rows = new Map();
  for (const panel of all(".settings-grid > .panel")) {
    const box = panel.getBoundingClientRect();
    rows.set(Math.round(box.top), [...(rows.get(Math.round(box.top)) ?? []), Math.round(box.height)]);
  }
  for (const heights of rows.values()) {
    if (new Set(heights).size > 1) faults.push(`settings panels of one row differ in height: ${heights.join(", ")}`);
  }
  const widths = new Set(all(".language-button").map((button) => Math.round(button.getBoundingClientRect().width)));
  if (widths.size > 1) faults.push(`language buttons differ in width: ${[...widths].join(", ")}`);

  // The start-with-computer card uses the shared buttons, side by side.
  if (new Set(all(".autostart-card button").map((button) => Math.round(button.getBoundingClientRect().top))).size > 1) {
    faults.push("the autostart card's buttons stack");
  }
  for (const button of all(".autostart-card button")) {
    const s = style(button);
    if (!button.classList.contains("button") || px(s.minHeight) !== 38 || s.borderRadius !== "5px" || s.fontSize !== "12px") {
      faults.push(`the autostart card's button "${button.textContent}" is not a shared button`);
    }
  }

  // Form controls are drawn by the page, not by the platform's theme: no native appearance, selects in the
  // shared field colours (screens give their text and number fields looks of their own), and check boxes
  // 18 px square that sit, unchecked, on the fields' background inside a frame that shows.
  const FIELD_BACKGROUND = "rgb(12, 15, 19)";
  const FIELD = `${FIELD_BACKGROUND} rgb(52, 59, 69)`;
  const FIELD_TEXT = "rgb(207, 211, 216)";
  const KINDS = { "select-one": "select", checkbox: "check box" };
  for (const control of all("select, input")) {
    const s = style(control);
    const kind = KINDS[control.type] ?? `${control.type} field`;
    const native = [s.appearance, s.webkitAppearance].filter((value) => value !== undefined && value !== "none");
    if (native.length > 0) faults.push(`a ${kind} is drawn natively (appearance ${native.join(", ")})`);
    const look = `${s.backgroundColor} ${s.borderTopColor}`;
    if (control.matches("input[type=checkbox]")) {
      const box = control.getBoundingClientRect();
      if (Math.abs(box.width - 18) > 0.5 || Math.abs(box.height - 18) > 0.5) {
        faults.push(`a check box is ${Math.round(box.width)}×${Math.round(box.height)} px`);
      }
      if (!control.checked && (s.backgroundColor !== FIELD_BACKGROUND || s.borderTopColor === FIELD_BACKGROUND)) {
        faults.push(`an unchecked check box is ${look}, not a frame on ${FIELD_BACKGROUND}`);
      }
    } else if (control.matches("select")) {
      if (`${look} ${s.color}` !== `${FIELD} ${FIELD_TEXT}`) faults.push(`a ${kind} is ${look} ${s.color}, not ${FIELD} ${FIELD_TEXT}`);
    }
  }

  // The shifter's name stays on the 134-unit front face (x 150 to 284).
  for (const name of all("svg.device-art:not(.handbrake-art) > text")) {
    const box = name.getBBox();
    if (box.x < 149.5 || box.x + box.width > 284.5) {
      faults.push(`the name "${name.textContent}" runs from x ${Math.round(box.x)} to ${Math.round(box.x + box.width)}`);
    }
  }
  return faults;
});
