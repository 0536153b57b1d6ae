// Boot: draws the picture once every module has registered its views and panels.
import { buildIndex } from './state.js';
import { installErrorCapture } from './errors.js';
import { installShellEvents, renderCfBanner, renderCounters, renderCoverage, renderFlags, renderIdentity, renderIndex, renderTeaser, renderUnread, startOrb } from './shell.js';
import { installViewer } from './viewer.js';
import { installLoader, startLoader } from './loader.js';
import { installKeyboard, showView } from './views.js';
import { renderScorePills } from './scores.js';
import { refreshNoticesBadge } from './notices.js';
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
  showView('mappa');
  startLoader();
})();
