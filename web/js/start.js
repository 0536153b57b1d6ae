// Start: the view model first, then the page's modules, which read it as they load (state.js).
// The program serves it as a script that sets window.PATIENT, or window.ANALISI_FALLITA when its
// analysis failed; the page asks for it with fetch, so that its own key header goes along. The
// page waits for it before its first render: no picture is drawn from a view model not yet there.
// Opened as a file, without the program, the request fails and the fallback patient is shown.
async function loadViewModel() {
  try {
    const r = await fetch('/api/profile.js');
    if (!r.ok) return;
    const script = document.createElement('script');
    script.textContent = await r.text();
    document.head.appendChild(script);
  } catch (e) { /* no program behind the page */ }
}

await loadViewModel();
await import('./main.js');
