// Toasts seen from a journey. A toast lives 4 s, which a busy machine can let pass between two looks
// from the test, so the page itself records every change of the toast, with the page's time.

// Run in the page: records the changes from now on into window.__toasts ({ at, text }).
export function recordToastsInPage() {
  window.__toasts = [];
  window.__toastLast = document.querySelector(".toast")?.textContent ?? null;
  if (window.__toastObserver) return;
  window.__toastObserver = new MutationObserver(() => {
    const text = document.querySelector(".toast")?.textContent ?? null;
    if (text === window.__toastLast) return;
    window.__toastLast = text;
    window.__toasts.push({ at: performance.now(), text });
  });
  window.__toastObserver.observe(document.body, { childList: true, subtree: true, characterData: true });
}

// Run in the page: whether a recorded toast has shown `wanted`.
export function toastRecordedInPage(wanted) {
  return (window.__toasts ?? []).some((toast) => toast.text === wanted);
}
