// Boot: draws the picture once every module has registered its views and panels. It is loaded
// by start.js once the view model is in place.
import { PATIENT, buildIndex } from './state.js';
import { installErrorCapture } from './errors.js';
import { installShellEvents, openWorkspace, renderCfBanner, renderCounters, renderCoverage, renderFlags, renderIdentity, renderIndex, renderTeaser, renderUnread, startOrb } from './shell.js';
import { installViewer } from './viewer.js';
import { installLoader, startLoader } from './loader.js';
import { installKeyboard, showView } from './views.js';
import { openScore, renderScorePills } from './scores.js';
import { openNotices, refreshNoticesBadge } from './notices.js';
import { openCond } from './condition.js';
import { showReportPreview } from './report.js';
// Every module registers its views and panels when it loads: all of them load before boot.
import './fallback-patient.js';
import './common.js';
import './drawer.js';
import './panels.js';
import './view-parts.js';
import './problems.js';
import './timeline.js';
import './documents.js';
import './score-rules.js';
import './condition.js';
import './geometry.js';
import './lab.js';
import './therapies.js';
import './procedures.js';
import './map.js';
import './texts.js';
import './report.js';

// ---- deep links, read once at start ----
function followDeepLink() {
  const frag = (location.hash || "").replace(/^#/, "");
  if (!frag) return;
  try {
    if (frag.startsWith("view-")) { openWorkspace(); showView(frag.slice(5)); }
    else if (frag === "gen-diagnosi" || frag === "gen-anamnesi") { openWorkspace(); showView(frag.slice(4)); }
    else if (frag.startsWith("score-")) {
      openWorkspace();
      // The browser keeps the fragment percent-encoded: "score-Barthel%20Index".
      let id = frag.slice(6);
      try { id = decodeURIComponent(id); } catch (e) { /* keep it as written */ }
      openScore(id);
    }
    else if (frag === "evcond") {
      openWorkspace();
      const c = (PATIENT.conditions || [])[0];
      if (c) openCond(c.sys, c.nome);
    } else if (frag === "avvisi") openNotices();
    else if (frag === "report") showReportPreview();
  } catch (e) { /* a stale or malformed link leaves the page as it is */ }
}

(function boot() {
  installErrorCapture();
  installViewer();
  installShellEvents();
  installLoader();
  buildIndex();
  renderIdentity();
  startOrb();
  renderTeaser();
  renderCounters();
  renderCoverage();
  renderIndex();
  renderScorePills();
  renderFlags();
  refreshNoticesBadge();
  renderCfBanner();
  renderUnread();
  installKeyboard();
  // The page starts on the map; then the address's fragment may ask for another view or panel.
  showView('mappa');
  followDeepLink();
  startLoader();
})();
