// Score calculators: fields, computation and seeding rules (no page access).
// Everything a calculator knows, kept apart from the page so that its rules can be checked on
// their own: the fields of each form, how the fields give a result, how the analysis pre-fills them.
// Field values are kept as the form shows them: choices and numbers as strings ("" for an empty
// number), tick boxes as booleans.
export const SCORE_RULES = (() => {
  const opt = (v, t) => ({v: String(v), t});
  const choice = (key, label, options) => ({key, kind: "choice", label, options});
  const number = (key, label, unit, min, max, step, hint = "") => ({key, kind: "number", label, unit, min, max, step, hint});
  const tick = (key, label, points) => ({key, kind: "tick", label, points});
  // Options that show their value, " — " and their text.
  const valued = (from, texts) => texts.map((t, i) => opt(from + i, (from + i) + " — " + t));

  const CIRS_LEVELS = valued(0, ["nessuno", "lieve", "moderato", "grave", "molto grave"]);
  const CIRS_ITEMS = [["cardiaco", "Cardiaco"], ["vascolare", "Vascolare / ipertensione"], ["emato", "Ematopoietico"],
    ["resp", "Respiratorio"], ["oong", "Occhi · orecchie · naso · gola"], ["gisup", "Gastrointestinale superiore"],
    ["giinf", "Gastrointestinale inferiore"], ["epat", "Epatico / pancreas"], ["renale", "Renale"], ["genurin", "Genitourinario"],
    ["muscolo", "Muscoloscheletrico / cute"], ["neuro", "Neurologico"], ["endo", "Endocrino / metabolico / mammella"],
    ["psico", "Psichiatrico / comportamentale"]];

  // A number field's value, or null when it is empty or unreadable.
  function num(s) {
    const t = String(s == null ? "" : s).trim().replace(",", ".");
    if (t === "") return null;
    const v = Number(t);
    return Number.isFinite(v) ? v : null;
  }
  // The shortest form of a number as typed ("7.80" shows 7.8).
  const numText = v => String(v);
  const tickSum = (form, v, skip = []) => form.fields.reduce((s, f) =>
    s + (f.kind === "tick" && v[f.key] === true && !skip.includes(f.key) ? f.points : 0), 0);
  const choiceSum = (form, v) => form.fields.reduce((s, f) => s + (f.kind === "choice" ? Number(v[f.key]) || 0 : 0), 0);

  const FORMS = {
    nyha: {
      sys: "cardiovascolare",
      how: "La classe NYHA descrive quanto i sintomi (dispnea, affaticamento) limitano l’attività fisica. Scegli la classe corrispondente ai sintomi del paziente.",
      fields: [choice("classe", "Classe funzionale", [opt("I", "I — nessuna limitazione dell’attività ordinaria"),
        opt("II", "II — lieve limitazione; sintomi per sforzi ordinari"), opt("III", "III — marcata limitazione; sintomi per sforzi lievi"),
        opt("IV", "IV — sintomi anche a riposo")])],
      compute: v => v.classe,
    },
    kdigo: {
      sys: "renale",
      how: "Lo stadio KDIGO combina la velocità di filtrazione glomerulare (eGFR) con l’albuminuria. Inserisci l’eGFR dal referto di laboratorio e la categoria di albuminuria.",
      fields: [number("egfr", "eGFR", "mL/min/1,73m²", 0, 200, 1, "valore dal referto (CKD-EPI)"),
        choice("alb", "Albuminuria", [opt("", "— non nota —"), opt("A1", "A1 — <30 mg/g (normale)"), opt("A2", "A2 — 30–300 mg/g"),
          opt("A3", "A3 — >300 mg/g")])],
      compute(v) {
        const e = num(v.egfr);
        if (e === null) return "";
        const g = e >= 90 ? "G1" : e >= 60 ? "G2" : e >= 45 ? "G3a" : e >= 30 ? "G3b" : e >= 15 ? "G4" : "G5";
        return v.alb ? g + " " + v.alb : g;
      },
    },
    mmse: {
      sys: "",
      how: "Il MMSE va da 0 a 30: punteggi più bassi indicano maggiore compromissione cognitiva. Inserisci il punteggio totale ottenuto.",
      fields: [number("punti", "Punteggio MMSE", "/30", 0, 30, 1, "≥24 normale · 18–23 lieve-moderato · <18 grave")],
      compute: v => { const p = num(v.punti); return p === null ? "" : numText(p) + "/30"; },
    },
    hba1c: {
      sys: "endocrino",
      how: "L’emoglobina glicata riflette il controllo glicemico degli ultimi ~3 mesi. Inserisci il valore percentuale dal referto.",
      fields: [number("v", "HbA1c", "%", 3, 20, 0.1, "obiettivo tipico <7% (da individualizzare)")],
      compute: v => { const p = num(v.v); return p === null ? "" : numText(p) + "%"; },
    },
    cha: {
      sys: "cardiovascolare",
      how: "Il CHA₂DS₂-VASc stima il rischio tromboembolico nella fibrillazione atriale sommando alcuni fattori. Spunta quelli presenti: il punteggio si calcola da sé.",
      fields: [tick("chf", "Scompenso cardiaco / disfunzione ventricolare sx", 1), tick("htn", "Ipertensione", 1),
        tick("age75", "Età ≥ 75 anni", 2), tick("dm", "Diabete", 1), tick("stroke", "Ictus / TIA / tromboembolismo pregresso", 2),
        tick("vasc", "Vasculopatia (infarto, arteriopatia, placche aortiche)", 1), tick("age65", "Età 65–74 anni", 1),
        tick("female", "Sesso femminile", 1)],
      compute(v) {
        // Age is one item of the score: with both boxes ticked the higher one counts.
        const age = v.age75 === true ? 2 : v.age65 === true ? 1 : 0;
        const s = tickSum(FORMS.cha, v, ["age75", "age65"]) + age;
        // Female sex modifies the risk rather than making it: the band is read without its point.
        const r = s - (v.female === true ? 1 : 0);
        return s + " (" + (r >= 2 ? "Alto" : r === 1 ? "Intermedio" : "Basso") + ")";
      },
    },
    charlson: {
      sys: "",
      how: "Il Charlson somma le comorbidità del paziente con pesi diversi per stimare il carico di malattia e la prognosi. Spunta le condizioni presenti; puoi aggiungere l'aggiustamento per età.",
      fields: [tick("mi", "Infarto miocardico", 1), tick("chf", "Scompenso cardiaco", 1), tick("pvd", "Vasculopatia periferica", 1),
        tick("cvd", "Malattia cerebrovascolare", 1), tick("dem", "Demenza", 1), tick("copd", "Pneumopatia cronica (BPCO)", 1),
        tick("ctd", "Connettivite / m. reumatologica", 1), tick("ulc", "Ulcera peptica", 1), tick("liv1", "Epatopatia lieve", 1),
        tick("dm1", "Diabete senza danno d'organo", 1), tick("dm2", "Diabete con danno d'organo", 2), tick("hemi", "Emiplegia / paraplegia", 2),
        tick("renal", "Nefropatia moderata-severa", 2), tick("tumor", "Neoplasia solida (non metastatica)", 2), tick("leuk", "Leucemia", 2),
        tick("lymph", "Linfoma", 2), tick("liv2", "Epatopatia moderata-severa", 3), tick("mets", "Tumore solido metastatico", 6),
        tick("aids", "AIDS conclamato", 6),
        choice("age", "Aggiustamento per età", [opt(0, "— non conteggiata —"), opt(1, "50–59 anni (+1)"), opt(2, "60–69 anni (+2)"),
          opt(3, "70–79 anni (+3)"), opt(4, "≥ 80 anni (+4)")])],
      compute(v) {
        // One disease counts once, at its graver tier.
        const skip = [];
        if (v.liv2 === true) skip.push("liv1");
        if (v.dm2 === true) skip.push("dm1");
        if (v.mets === true) skip.push("tumor");
        return String(tickSum(FORMS.charlson, v, skip) + (Number(v.age) || 0));
      },
    },
    cirs: {
      sys: "",
      how: "La CIRS valuta la gravità (0–4) in 14 apparati. Per ciascuno scegli il livello. Si ottengono l'indice di severità (media degli apparati coinvolti) e l'indice di comorbidità (n. di apparati con gravità ≥3).",
      fields: CIRS_ITEMS.map(([k, l]) => choice(k, l, CIRS_LEVELS)),
      compute(v) {
        const levels = CIRS_ITEMS.map(([k]) => Number(v[k]) || 0).filter(x => x > 0);
        if (!levels.length) return "";
        const si = levels.reduce((a, b) => a + b, 0) / levels.length;
        return "SI " + si.toFixed(2) + " · CI " + levels.filter(x => x >= 3).length;
      },
    },
    hasbled: {
      sys: "",
      how: "HAS-BLED stima il rischio emorragico in chi è in anticoagulazione (max 9). Spunta i fattori presenti.",
      fields: [tick("htn", "Ipertensione non controllata (PAS > 160)", 1),
        tick("renal", "Funzione renale alterata (dialisi, trapianto, creatinina ≥ 2,26)", 1),
        tick("liver", "Funzione epatica alterata (cirrosi o enzimi/bilirubina elevati)", 1), tick("stroke", "Ictus pregresso", 1),
        tick("bleed", "Sanguinamento pregresso o predisposizione (anemia)", 1), tick("inr", "INR labile (tempo in range < 60%)", 1),
        tick("elderly", "Età > 65 anni", 1), tick("drugs", "Farmaci a rischio (antiaggreganti, FANS)", 1),
        tick("alcohol", "Abuso di alcol (≥ 8 unità/settimana)", 1)],
      compute(v) {
        const s = tickSum(FORMS.hasbled, v);
        return s + "/9 (" + (s >= 3 ? "Alto" : s >= 1 ? "Moderato" : "Basso") + ")";
      },
    },
    wells: {
      sys: "",
      how: "Il punteggio di Wells stima la probabilità clinica di trombosi venosa profonda (TVP). Spunta i criteri presenti.",
      fields: [tick("cancer", "Neoplasia attiva (in trattamento o ultimi 6 mesi)", 1),
        tick("paralysis", "Paralisi/paresi o immobilizzazione recente arto inferiore", 1),
        tick("bedrest", "Allettamento > 3 gg o chirurgia maggiore < 12 settimane", 1),
        tick("tender", "Dolorabilità lungo il decorso venoso profondo", 1), tick("swelling", "Tumefazione di tutto l’arto", 1),
        tick("calf", "Polpaccio gonfio > 3 cm rispetto al controlaterale", 1), tick("edema", "Edema con fovea (arto sintomatico)", 1),
        tick("veins", "Vene collaterali superficiali (non varicose)", 1), tick("prevdvt", "TVP pregressa documentata", 1),
        tick("alt", "Diagnosi alternativa probabile quanto la TVP (−2)", -2)],
      compute(v) {
        const s = tickSum(FORMS.wells, v);
        return s + " (" + (s >= 3 ? "Alta" : s >= 1 ? "Moderata" : "Bassa") + ")";
      },
    },
    news2: {
      sys: "",
      how: "Il NEWS2 somma punti dai parametri vitali per stimare il rischio di deterioramento clinico. Inserisci i valori; ossigeno e stato di coscienza dal menu.",
      fields: [number("rr", "Frequenza respiratoria", "atti/min", 0, 60, 1), number("spo2", "SpO₂", "%", 50, 100, 1),
        choice("o2", "Ossigeno supplementare", [opt(0, "No — aria ambiente"), opt(2, "Sì — O₂ supplementare (+2)")]),
        number("sbp", "PA sistolica", "mmHg", 40, 300, 1), number("hr", "Frequenza cardiaca", "bpm", 0, 300, 1),
        number("temp", "Temperatura", "°C", 30, 43, 0.1),
        choice("avpu", "Stato di coscienza", [opt(0, "Vigile (Alert)"), opt(3, "Alterato / confusione nuova (V·P·U) (+3)")])],
      compute(v) {
        const bands = {
          rr: x => x <= 8 ? 3 : x <= 11 ? 1 : x <= 20 ? 0 : x <= 24 ? 2 : 3,
          spo2: x => x >= 96 ? 0 : x >= 94 ? 1 : x >= 92 ? 2 : 3,
          sbp: x => x <= 90 ? 3 : x <= 100 ? 2 : x <= 110 ? 1 : x <= 219 ? 0 : 3,
          hr: x => x <= 40 ? 3 : x <= 50 ? 1 : x <= 90 ? 0 : x <= 110 ? 1 : x <= 130 ? 2 : 3,
          temp: x => x <= 35 ? 3 : x <= 36 ? 1 : x <= 38 ? 0 : x <= 39 ? 1 : 2,
        };
        const pts = [];
        for (const [k, band] of Object.entries(bands)) {
          const x = num(v[k]);
          if (x !== null) pts.push(band(x));
        }
        const o2 = Number(v.o2) || 0, avpu = Number(v.avpu) || 0;
        if (!pts.length && !o2 && !avpu) return "";
        pts.push(o2, avpu);
        const s = pts.reduce((a, b) => a + b, 0);
        // A single parameter at 3 lifts a low total to the low-medium band of the published chart.
        const risk = s >= 7 ? "Alto" : s >= 5 ? "Medio" : pts.includes(3) ? "Basso-Medio" : "Basso";
        return s + " (" + risk + ")";
      },
    },
    braden: {
      sys: "",
      how: "La scala di Braden valuta 6 fattori del rischio di lesioni da pressione: punteggi più bassi = rischio maggiore. Scegli il livello per ciascuno.",
      fields: [choice("sens", "Percezione sensoriale", valued(1, ["completamente limitata", "molto limitata", "leggermente limitata", "nessuna limitazione"])),
        choice("moist", "Umidità della cute", valued(1, ["costantemente umida", "spesso umida", "occasionalmente umida", "raramente umida"])),
        choice("act", "Attività", valued(1, ["allettato", "in poltrona", "cammina occasionalmente", "cammina spesso"])),
        choice("mob", "Mobilità", valued(1, ["completamente immobile", "molto limitata", "leggermente limitata", "nessuna limitazione"])),
        choice("nutr", "Nutrizione", valued(1, ["molto povera", "probabilmente inadeguata", "adeguata", "eccellente"])),
        choice("fric", "Frizione e scivolamento", valued(1, ["problema", "problema potenziale", "nessun problema"]))],
      compute(v) {
        const s = choiceSum(FORMS.braden, v);
        return s + "/23 (" + (s <= 9 ? "Altissimo" : s <= 12 ? "Alto" : s <= 14 ? "Moderato" : s <= 18 ? "Lieve" : "Minimo") + ")";
      },
    },
    mna: {
      sys: "",
      how: "L’MNA-SF è uno screening nutrizionale rapido (max 14). Rispondi alle 6 voci.",
      fields: [choice("food", "Riduzione dell’assunzione di cibo (ultimi 3 mesi)", valued(0, ["grave riduzione", "moderata riduzione", "nessuna riduzione"])),
        choice("weight", "Perdita di peso (ultimi 3 mesi)", valued(0, ["> 3 kg", "non sa", "tra 1 e 3 kg", "nessuna perdita"])),
        choice("mob", "Mobilità", valued(0, ["allettato/in poltrona", "autonomo in casa", "esce di casa"])),
        choice("stress", "Stress psicologico o malattia acuta (ultimi 3 mesi)", [opt(0, "0 — sì"), opt(2, "2 — no")]),
        choice("neuro", "Problemi neuropsicologici", valued(0, ["demenza/depressione grave", "demenza lieve", "nessuno"])),
        choice("bmi", "BMI (indice di massa corporea)", valued(0, ["< 19", "da 19 a 20,9", "da 21 a 22,9", "≥ 23"]))],
      compute(v) {
        const s = choiceSum(FORMS.mna, v);
        return s + "/14 (" + (s >= 12 ? "Normale" : s >= 8 ? "A rischio" : "Malnutrizione") + ")";
      },
    },
  };

  // The form of a score: its id when that is a form's key, else the first name that the id, full
  // name and label mention, in this order.
  const NAMES = [
    ["cha", /cha2ds2|cha₂|cha2|chads/], ["nyha", /nyha/], ["kdigo", /kdigo|ckd|egfr|filtrat/], ["mmse", /mmse|mini.?mental/],
    ["hba1c", /hba1c|glicat/], ["charlson", /charlson|comorbidity|cci/], ["cirs", /\bcirs\b|cumulative illness/],
    ["hasbled", /has.?bled/], ["wells", /wells/], ["news2", /news.?2/], ["braden", /braden/],
    ["mna", /\bmna\b|mna.?sf|malnutriz|nutrizional/],
  ];
  function formKey(score) {
    const id = String(score && score.id != null ? score.id : "");
    if (Object.prototype.hasOwnProperty.call(FORMS, id)) return id;
    const t = [id, score && score.full || "", score && score.l || ""].join(" ").toLowerCase();
    const hit = NAMES.find(([, re]) => re.test(t));
    return hit ? hit[0] : "";
  }

  // Each component of a score as one lower-case text: its label and its value.
  const compTexts = score => (Array.isArray(score.componenti) ? score.componenti : [])
    .map(c => (String(c.label || "") + " " + String(c.val || "")).toLowerCase());
  const has = (L, ...parts) => parts.some(p => p instanceof RegExp ? p.test(L) : L.includes(p));
  const age = P => { const e = Number(P && P.eta); return Number.isFinite(e) && e > 0 ? e : null; };
  // A stand-alone number: not the digit of a code such as G3b or HbA1c.
  const FIRST_NUMBER = /(?<![\p{L}\d.,])-?\d+(?:[.,]\d+)?/u;

  const CIRS_OF_SYS = {cardiovascolare: "cardiaco", renale: "renale", endocrino: "endo", ematologico: "emato", respiratorio: "resp",
    muscoloscheletrico: "muscolo", neurologico: "neuro", psichiatrico: "psico", sensoriale: "oong", gastrointestinale: "giinf",
    epatico: "epat"};

  const SEED = {
    // The class the analysis read, so that the form opens on the value of the pill.
    nyha(score) {
      const m = /\b(IV|III|II|I)\b/.exec(String(score.v || ""));
      return m ? {classe: m[1]} : {};
    },
    cha(score, P) {
      const v = {};
      for (const L of compTexts(score)) {
        if (has(L, "scompenso", "disfunzione ventr", "frazione di eiezione", "nyha")) v.chf = true;
        if (has(L, "ipertens")) v.htn = true;
        if (has(L, "diabete")) v.dm = true;
        if (has(L, "vasculopat", "arteriopat", "infarto", "coronar", "placche", "stent")) v.vasc = true;
        if (has(L, "ictus", /\btia\b/, "tromboembol", "ischemico transitorio")) v.stroke = true;
      }
      const e = age(P);
      if (e !== null && e >= 75) v.age75 = true;
      else if (e !== null && e >= 65) v.age65 = true;
      if (P && P.sesso === "F") v.female = true;
      return v;
    },
    charlson(score, P) {
      const v = {};
      for (const L of compTexts(score)) {
        if (has(L, "metasta")) { v.mets = true; continue; }
        if (has(L, "infarto", "miocard", "cardiopatia ischemica")) v.mi = true;
        if (has(L, "scompenso")) v.chf = true;
        if (has(L, /vasculopat.*perifer/, "arteriopat", "vascolare perifer")) v.pvd = true;
        if (has(L, "cerebrovascolar", "ictus", /\btia\b/)) v.cvd = true;
        if (has(L, "demenza", "deterioramento cognit")) v.dem = true;
        if (has(L, "pneumopat", "bpco", "broncopneumo")) v.copd = true;
        if (has(L, "connettiv", "reumat")) v.ctd = true;
        if (has(L, "ulcera")) v.ulc = true;
        if (has(L, /epatopat.*(moderat|sever)/, "cirrosi")) v.liv2 = true;
        else if (has(L, "epatopat", "steatosi")) v.liv1 = true;
        if (has(L, /diabete.*(danno|complican|organo|retinopat|nefropat)/)) v.dm2 = true;
        else if (has(L, "diabete")) v.dm1 = true;
        if (has(L, "emipleg", "paraples", "paraparesi", "tetrapar")) v.hemi = true;
        if (has(L, "nefropat", "insufficienza renale", "malattia renale")) v.renal = true;
        if (has(L, "leucemia")) v.leuk = true;
        else if (has(L, "linfoma")) v.lymph = true;
        else if (has(L, "neoplasia", "tumore", "carcinoma", "adenocarc", "neoplasi")) v.tumor = true;
        if (has(L, "aids")) v.aids = true;
      }
      if (v.mets) delete v.tumor;
      // The analysis's index always carries the age adjustment; the form follows it.
      const e = age(P);
      if (e !== null && e >= 50) v.age = String(e >= 80 ? 4 : e >= 70 ? 3 : e >= 60 ? 2 : 1);
      return v;
    },
    cirs(score, P) {
      const v = {};
      for (const c of (Array.isArray(P && P.conditions) ? P.conditions : []).filter(x => !x._fp)) {
        const k = CIRS_OF_SYS[c.sys];
        if (!k) continue;
        const lvl = Math.min(4, Number(c.gravity) || 0);
        if (lvl > (Number(v[k]) || 0)) v[k] = String(lvl);
      }
      return v;
    },
    hasbled(score, P) {
      const v = {};
      for (const L of compTexts(score)) {
        // The analysis writes an uncontrolled pressure as its value above 160.
        if (has(L, "ipertens", ">160")) v.htn = true;
        if (has(L, "nefropat", "insufficienza renale", "malattia renale", /\birc\b/, "dialisi")) v.renal = true;
        if (has(L, "epatopat", "cirrosi")) v.liver = true;
        if (has(L, "ictus", /\btia\b/, "cerebrovascolar")) v.stroke = true;
        if (has(L, "anemia", "sanguinamen", "emorrag")) v.bleed = true;
        if (has(L, /\binr\b.*labile/)) v.inr = true;
        if (has(L, "antiaggreg", "fans")) v.drugs = true;
        if (has(L, "alcol")) v.alcohol = true;
      }
      const e = age(P);
      if (e !== null && e > 65) v.elderly = true;
      return v;
    },
    news2(score, P) {
      const v = {};
      for (const p of Array.isArray(P && P.parametri) ? P.parametri : []) {
        const s = String(p.valore == null ? "" : p.valore);
        if (p.id === "pa") {
          const m = /(\d+)\s*\/\s*\d+/.exec(s);
          if (m) v.sbp = m[1];
        } else if ({fc: "hr", spo2: "spo2", fr: "rr"}[p.id]) {
          const m = /\d+(?:[.,]\d+)?/.exec(s);
          if (m) v[{fc: "hr", spo2: "spo2", fr: "rr"}[p.id]] = m[0].replace(",", ".");
        }
      }
      return v;
    },
  };
  // The first number of what the analysis says of the score, for the forms that ask for one number.
  function firstNumberSeed(key) {
    return score => {
      const rif = Array.isArray(score.rif) && score.rif[0] ? String(score.rif[0].valore || "") : "";
      const comps = (Array.isArray(score.componenti) ? score.componenti : []).map(c => String(c.val || "") + " " + String(c.label || ""));
      const m = FIRST_NUMBER.exec([rif, ...comps, String(score.desc || "")].join(" "));
      return m ? {[key]: m[0].replace(",", ".")} : {};
    };
  }
  SEED.kdigo = firstNumberSeed("egfr");
  SEED.mmse = firstNumberSeed("punti");
  SEED.hba1c = firstNumberSeed("v");

  // Every field at its starting value: choices on their first option, numbers empty, boxes clear.
  function blank(key) {
    const v = {};
    for (const f of FORMS[key].fields) v[f.key] = f.kind === "choice" ? f.options[0].v : f.kind === "number" ? "" : false;
    return v;
  }
  return {
    forms: FORMS,
    formKey,
    seed: (key, score, P) => (SEED[key] ? SEED[key](score || {}, P || {}) : {}),
    // The values a form opens with: those last applied, else what the analysis gives.
    startValues(key, score, P, override) {
      const from = override && override.fields ? override.fields : this.seed(key, score, P);
      return {...blank(key), ...from};
    },
    // The result of the fields, or "" while they are not enough for one.
    compute: (key, values) => String(FORMS[key].compute({...blank(key), ...values})),
  };
})();
export const SCORE_FORMS = SCORE_RULES.forms;
