// The page's shared state: the open patient's view model, the registries of views and panels
// that each module fills, the index of body systems, and the few settings other modules change.
import { FALLBACK_PATIENT } from './fallback-patient.js';
import { SYS_LABELS, sysKey } from './systems.js';

// Renderers of each view's body, by view key; each view's module adds its own.
export const VIEW_RENDER = {};
// Openers of the drawer's panels, by kind, for its history ("Indietro") and deep links.
export const PANEL_OPENERS = {};
// What the shell shows of the views without importing them, each filled by the view that owns it:
// patientPanel, indexPanel, coveragePanel and clarifyPanel (opened by its cards), scorePills
// (drawn again after a correction) and syncCorrections (tells the program the corrections).
export const SHELL_PARTS = {};
// A view's own layout pass after the text size changes, by view key, for views laid out by
// measure rather than by the stylesheet.
export const VIEW_RELAYOUT = {};
// Reports the physician excluded, when the picture is rebuilt with a report added to it: the
// positions of their copies among the files sent.
export let keepExcluded = [];
export function setKeepExcluded(list) { keepExcluded = list; }
// True while a panel is drawn again from the drawer's history rather than opened anew.
export let histReplay = false;
export function setHistReplay(on) { histReplay = on; }

// The view model of this page: the program's; an empty one when the program's analysis failed
// (the loader says why); the fallback patient only when the page runs without the program.
export const ANALYSIS_FAILURE = (typeof window.ANALISI_FALLITA === 'object' && window.ANALISI_FALLITA) || null;
export const PATIENT = (typeof window.PATIENT === 'object' && window.PATIENT) ? window.PATIENT : ANALYSIS_FAILURE ? {} : FALLBACK_PATIENT;
window.PATIENT = PATIENT;

// Code mode: "9" shows the ICD-9-CM code, "10" its ICD-10 equivalent from this fixed table.
export let codeMode = '9';
export function setCodeMode(m) { codeMode = m === '10' ? '10' : '9'; }

export function conditions() { return Array.isArray(PATIENT.conditions) ? PATIENT.conditions : []; }
export function activeConditions() { return conditions().filter(c => !c._fp); }
export function hasCorrections() { return conditions().some(c => c._fp || c._edited); }
export function conditionPenalty() { return activeConditions().reduce((s, c) => s + 2 * (Number(c.gravity) || 0), 0); }
// Fixed once, before the physician can change anything.
export const INDEX_BASELINE = conditionPenalty();

// The active conditions grouped by system; systems by highest gravity, descending, ties in the
// order in which their first condition appears.
export let systemIndex = [];
export function buildIndex() {
  const groups = new Map();
  activeConditions().forEach(c => {
    const k = sysKey(c.sys);
    if (!groups.has(k)) groups.set(k, { sys: k, label: SYS_LABELS[k], conds: [], maxG: 0 });
    const grp = groups.get(k);
    grp.conds.push(c);
    grp.maxG = Math.max(grp.maxG, Number(c.gravity) || 0);
  });
  systemIndex = [...groups.values()].sort((a, b) => b.maxG - a.maxG); // stable: ties keep first occurrence
  return systemIndex;
}

// Counters of the teaser and of the synthesis column.
export function counters() {
  const act = activeConditions();
  let chiarire = act.filter(c => c.dubbio).length;
  if (chiarire === 0 && !hasCorrections()) chiarire = Number(PATIENT.daChiarire) || 0;
  return { problemi: act.length, apparati: systemIndex.length, chiarire };
}
