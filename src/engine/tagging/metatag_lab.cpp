#include "engine/tagging/metatag_lab.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <tuple>

#include <fmt/format.h>
#include <re2/re2.h>
#include <re2/set.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/lab_vocabulary.h"
#include "engine/tagging/lab_values.h"
#include "engine/tagging/admission_discharge.h"
#include "engine/tagging/tabella_spirometrica.h"
#include "engine/tagging/assertion.h"
#include "engine/tagging/clinical_excerpts.h"
#include "engine/tagging/extract_analisi.h"
#include "engine/tagging/formula_leucocitaria.h"
#include "engine/knowledge/keyword_index.h"
#include "engine/tagging/lab_unit_reconcile.h"
#include "engine/tagging/metatag.h"
#include "engine/tagging/text_prep.h"

namespace breluna::engine {

const std::vector<LabTextPattern>& labTextPatterns() {
  // Two names have two rows each (frequenza_respiratoria, temperatura): 96 names in all.
  static const std::vector<LabTextPattern> rows = {
      {"HbA1c", "%", R"re((?i)(?:hba1c|emoglobina\s+glicata|hb\s*glicata|hb\s*a1c)\s*(?:[èe]\s*)?[:\s]*(\d+[.,]?\d*)\s*(%|mmol/mol)?)re"},
      {"glicemia", "mg/dl", R"re((?i)(?:glicemia|glucosio(?:\s+sangue)?)\s*(?:a\s+digiuno\s*)?(?:[èe]\s*)?[:\s-]*(\d+)\s*(mg/dl)?)re"},
      {"creatinina", "mg/dl", R"re((?i)creatinina(?:\s+sangue)?\s*(?:[èe]\s*)?[:\s]*(\d+[.,]\d+)\s*(mg/dl)?)re"},
      {"eGFR", "ml/min", R"re((?i)(?:egfr|e-gfr|gfr(?:\s+(?:stimat|second|con\s|ckd|mdrd|equazione)[^\d]{0,30})?|filtrato\s+glomerulare(?:\s+stimato)?(?:\s*\(?\s*(?:mdrd|ckd)[^\d]{0,20})?)\s*[:\s]*(\d+[.,]?\d*)\s*(ml/min)?)re"},
      {"colesterolo_totale", "mg/dl", R"re((?i)colesterolo\s*(?:totale|tot)?\s*[:\s]*(\d{3})\s*(mg/dl)?)re"},
      {"colesterolo_HDL", "mg/dl", R"re((?i)(?:colesterolo\s+)?hdl\s*[:\s]*(\d+)\s*(mg/dl)?)re"},
      {"colesterolo_LDL", "mg/dl", R"re((?i)(?:colesterolo\s+)?ldl(?:\s*\(calc\))?\s*[:\s]*(\d+)\s*(mg/dl)?)re"},
      {"trigliceridi", "mg/dl", R"re((?i)trigliceridi(?:\s+post\s+\d+h?\s+dig\.?)?\s*[:\s]*(\d+)\s*(mg/dl)?)re"},
      {"albuminuria", "mg/l", R"re((?i)albuminuria\s*[:\s]*(\d+[.,]?\d*)\s*(mg/l|mg/g)?)re"},
      {"albumina_creatinina", "mg/g", R"re((?i)(?:alb(?:uminuria|umina)?\s*[/\s]\s*creat(?:ininuria|inina)?|acr)\s*[:\s]*(\d+[.,]?\d*)\s*(mg/g)?)re"},
      {"PSA", "ng/ml", R"re((?i)psa\s*[:\s]*(\d+[.,]\d+)\s*(ng/ml)?)re"},
      {"TSH", "mUI/l", R"re((?i)tsh\s*[:\s]*(\d+[.,]\d+)\s*(m?ui/l|miu/l)?)re"},
      {"FT4", "ng/dl", R"re((?i)ft4\s*[:\s]*(\d+[.,]\d+)\s*(ng/dl|pmol/l)?)re"},
      {"FT3", "pg/ml", R"re((?i)ft3\s*[:\s]*(\d+[.,]\d+)\s*(pg/ml|pmol/l)?)re"},
      {"emoglobina", "g/dl", R"re((?i)\b(?:emoglobina|hgb|hb)\s*(?:\([A-Z]+\))?\s*[:\s]*(\d+[.,]\d+)\s*(g/dl|g/l)?)re"},
      {"piastrine", "x10^3/ul", R"re((?i)\b(?:piastrine|plt|plts)\s*(?:\([A-Z]+\))?\s*[:\s]*(\d+)\s*(x\s*10|/ul|x10)?)re"},
      {"leucociti", "x10^3/ul", R"re((?i)\b(?:leucociti|wbc|globuli\s+bianchi|gb)\s*(?:\([A-Z]+\))?\s*[:\s]*(\d+[.,]?\d*)\s*(x\s*10|/ul)?)re"},
      {"INR", "", R"re((?i)inr\s*[:\s]*(\d+[.,]\d+))re"},
      // The N-terminal fragment is another assay with other bounds: never read as BNP.
      {"BNP", "pg/ml", R"re((?i)\bbnp\s*[:\s]*(\d+[.,]?\d*)\s*(pg/ml|ng/l)?)re"},
      {"NT_proBNP", "pg/ml", R"re((?i)\b(?:nt[- ]?pro[- ]?bnp|pro[- ]?bnp)\s*[:\s]*(\d+[.,]?\d*)\s*(pg/ml|ng/l)?)re"},
      {"LVEF", "%", R"re((?i)(?:lvef|frazione\s+(?:d[i']\s*)?eiezione|fev[Ss](?:in)?|febp|(?:^|[\s(,;])fe\s*[:=]|(?:^|[\s(,;])ef\s*[:=])[:=\s]{0,8}(\d{1,3}(?:[.,]\d+)?)\s*%)re"},
      // A FEV1 in litres with its share of the predicted beside it («FEV1 1,05 L (39% del
      // predetto)»): the share grades the obstruction, the litres are kept as written.
      {"FEV1", "%", R"re((?i)(?:fev1|fev\s*1|vems)\s*[:\s=]*\d[.,]\d+\s*(?:l|litri)\b\s*[(,]?\s*(?:pari\s+al?\s+|=\s*)?(\d{1,3}(?:[.,]\d)?)\s*(%))re"},
      {"FEV1", "%", R"re((?i)(?:fev1|fev\s*1|volume\s+espiratorio\s+forzato)\s*[:\s=]*(\d+[.,]?\d*)\s*(%)?)re"},
      {"FEV1_litri", "L", R"re((?i)(?:fev1|fev\s*1|vems)\s*[:\s=]*(\d[.,]\d+)\s*(l|litri)\b)re"},
      // The six-minute walk: the distance, and the lowest saturation the reports write with it.
      {"6MWT", "m", R"re((?i)(?:6\s*mwt|6\s*mwd|test\s+del(?:\s+|l[ae]\s+)cammino(?:\s+(?:di\s+|dei\s+|in\s+)?(?:6|sei)\s+minuti)?)\s*[:\s=]*(?:percorsi\s+|percorre\s+|distanza\s+(?:percorsa\s+)?(?:di\s+)?)?(\d{2,3})\s*(m|metri)\b)re"},
      {"6MWT_SpO2_min", "%", R"re((?i)(?:6\s*mwt|6\s*mwd|test\s+del(?:\s+|l[ae]\s+)cammino)[^.;\n]{0,60}?desatura(?:zione|ndo|nte)?\s+(?:fino\s+(?:a|al|all['’])\s*|a\s+|al\s+|all['’]\s*)?(\d{2})\s*(%))re"},
      {"t_score", "", R"re((?i)t[- ]?score[\w\s]{0,30}[:\s=]+(-?\d+[.,]\d+))re"},
      {"albumina", "g/dl", R"re((?i)albumina\s*[:\s]*(\d+[.,]\d+)\s*(g/dl|g/l)?)re"},
      {"AST", "U/L", R"re((?i)\b(?:ast|got|aspartato\s+aminotransferasi)\b\s*[:\s]*(\d{2,})\s*(u/l|ui/l)?)re"},
      {"ALT", "U/L", R"re((?i)\b(?:alt|gpt|alanina\s+aminotransferasi)\b\s*[:\s]*(\d{2,})\s*(u/l|ui/l)?)re"},
      {"bilirubina_totale", "mg/dl", R"re((?i)bilirubina\s+totale\s*[:\s]*(\d+[.,]\d+)\s*(mg/dl)?)re"},
      {"ferritina", "ng/ml", R"re((?i)ferritina\s*[:\s]*(\d+[.,]?\d*)\s*(ng/ml|mcg/l)?)re"},
      {"potassio", "mEq/L", R"re((?i)\b(?:potassio|K)\+?\s*[:\s]*(\d+[.,]\d+)\s*(m?eq/l|mmol/l)?)re"},
      {"sodio", "mEq/L", R"re((?i)\b(?:sodio|Na)\+?\s*[:\s]*(\d+)\s*(m?eq/l|mmol/l)?)re"},
      {"acido_urico", "mg/dl", R"re((?i)(?:acido\s+urico|uricemia)\s*[:\s]*(\d+[.,]\d+)\s*(mg/dl)?)re"},
      {"peso", "kg", R"re((?i)\bpeso\s*(?:corporeo\s*)?(?:(?:attuale|odierno|rilevato|stabile|invariato|stazionario)\s*)?[:\s]*(\d+[.,]?\d*)\s*(kg)\b)re"},
      {"altezza", "cm", R"re((?i)\b(?:altezza|statura)\b\s*[:\s]*(\d+[.,]?\d*)\s*(cm|m)\b)re"},
      {"BMI", "kg/m2", R"re((?i)(?:bmi|body\s+mass\s+index|indice\s+di\s+massa\s+corporea)\s*[:\s=]*(\d+[.,]?\d*)\s*(kg/m2)?)re"},
      {"PA_sistolica", "mmHg", R"re((?i)(?:pa|pressione\s+arteriosa|p\.?a\.?)\s*[:\s]*(\d{2,3})\s*/\s*\d{2,3}\s*(mmhg)?)re"},
      {"PA_diastolica", "mmHg", R"re((?i)(?:pa|pressione\s+arteriosa|p\.?a\.?)\s*[:\s]*\d{2,3}\s*/\s*(\d{2,3})\s*(mmhg)?)re"},
      {"frequenza_cardiaca", "bpm", R"re((?i)\b(?:fc|freq(?:uenza)?\s+cardiaca|frequenza\s+cardiaca)\b\s*[:\s]*(\d{2,3})\s*(bpm|b/min)?)re"},
      {"saturazione_O2", "%", R"re((?i)(?:spo2|sa\s*o2|sat(?:urazione)?\s+o2|sat(?:urazione)?\s+arteriosa\s+(?:di\s+)?o2)(?:\s+(?:in\s+aria\s+ambiente|in\s+a\.?\s?a\.?|a\s+riposo|basale)){0,3}\s*(?:\([^)]*\))?\s*[:\s=]*(\d{2,3})\s*(%)?)re"},
      {"frequenza_respiratoria", "atti/min", R"re((?i)\bfreq(?:uenza)?\.?\s+resp(?:iratoria)?\.?\s*[:\s]*(\d{1,2})\s*(atti/min|resp/min|/min)?)re"},
      {"frequenza_respiratoria", "atti/min", R"re((?i)\bfr\b\s*[:\s]*(\d{1,2})\s*((?:atti|resp(?:iri)?|a|r)?\s*/\s*min|atti\s+al\s+minuto))re"},
      {"temperatura", "C", R"re((?i)\btemp(?:eratura)?\.?(?:\s+corporea)?\s*[:\s]*(\d{2}[.,]\d)\s*(°\s?c|°)?)re"},
      {"temperatura", "C", R"re((?i)(?:\btc\b|\bt\.\s?c\.)\s*[:\s]*(\d{2}[.,]\d)\s*(°\s?c|°))re"},
      {"VES", "mm/h", R"re((?i)(?:ves|velocit[aà]\s+(?:di\s+)?eritrosedimentazione|esr|v\.e\.s\.?)\s*[:\s]*(\d+)\s*(mm/?h|mm/ora|mm)?)re"},
      {"PCR", "mg/L", R"re((?i)(?:pcr|proteina\s+c\s+reattiva|crp|c[- ]reactive)\s*(?:di\s+)?[:\s]*(\d+[.,]?\d*)\s*(mg/l|mg/dl)?)re"},
      {"GGT", "U/L", R"re((?i)(?:ggt|gamma[- ]?gt|gamma[- ]?glutamil[- ]?transferasi|gamma[- ]?glutamil[- ]?transpeptidasi)\s*[:\s]*(\d+)\s*(u/l|ui/l)?)re"},
      {"MCV", "fL", R"re((?i)(?:mcv|volume\s+corpuscolare\s+medio)\s*[:\s]*(\d+[.,]?\d*)\s*(fl|femtolitri)?)re"},
      {"LDH", "U/L", R"re((?i)(?:ldh|lattato\s+deidrogenasi|lattico\s+deidrogenasi)\s*[:\s]*(\d+)\s*(u/l|ui/l)?)re"},
      // A number glued to the name is another marker: «CK7», «CK20» are the cytokeratins of a
      // pathology report, never the creatine kinase.
      {"CK", "U/L", R"re((?i)\b(?:ck|cpk|creat(?:in)?[- ]?(?:fosfo)?[- ]?chinasi)\b\s*[:\s]*(\d+)\s*(u/l|ui/l)?)re"},
      {"D_dimero", "ng/ml", R"re((?i)d[- ]?dimero\s*[:\s]*(\d+[.,]?\d*)\s*(ng/ml|mg/l|mcg/l)?)re"},
      // Colecalciferolo is the drug («Colecalciferolo 25.000 UI a settimana»), never the measured level.
      {"vitamina_D", "ng/ml", R"re((?i)(?:vitamina\s+d|25[- ]?oh[- ]?(?:vitamina\s+)?d|calcifediolo)\s*[:\s]*(\d+[.,]?\d*)\s*(ng/ml|nmol/l)?)re"},
      {"calcemia", "mg/dl", R"re((?i)(?:calcemia|calcio\s+totale|calcio\s+sierico|calcio)\s*[:\s]*(\d+[.,]\d+)\s*(mg/dl|mmol/l)?)re"},
      {"fosforemia", "mg/dl", R"re((?i)(?:fosforemia|fosforo\s+(?:sierico|inorganico)|fosfato)\s*[:\s]*(\d+[.,]\d+)\s*(mg/dl|mmol/l)?)re"},
      {"PTH", "pg/ml", R"re((?i)(?:pth|paratormone|ormone\s+paratiroideo)\s*[:\s]*(\d+[.,]?\d*)\s*(pg/ml|pmol/l)?)re"},
      {"CEA", "ng/ml", R"re((?i)cea\s*[:\s]*(\d+[.,]?\d*)\s*(ng/ml)?)re"},
      {"CA_125", "U/ml", R"re((?i)ca[- ]?125\s*[:\s]*(\d+[.,]?\d*)\s*(u/ml|ku/l)?)re"},
      {"CA_19_9", "U/ml", R"re((?i)ca[- .]?19[- .]?9\s*(?:sangue\s*)?[:\s]*(\d+[.,]?\d*)\s*(u/ml|ku/l)?)re"},
      {"CA_15_3", "U/ml", R"re((?i)ca[- .]?15[- .]?3\s*(?:sangue\s*)?[:\s]*(\d+[.,]?\d*)\s*(u/ml|ku/l)?)re"},
      {"AFP", "ng/ml", R"re((?i)(?:afp|alfa[- ]?1?[- ]?feto[- ]?proteina)\s*(?:sangue\s*)?[:\s]*(\d+[.,]?\d*)\s*(ng/ml)?)re"},
      {"urea", "mg/dl", R"re((?i)(?:urea|azotemia)\s*(?:<[^>]*>\s*)?[:\s]*(\d+[.,]?\d*)\s*(mg/dl)?)re"},
      {"sideremia", "mcg/dl", R"re((?i)(?:sideremia|ferro(?:\s+sierico)?)\s*(?:<[^>]*>\s*)?[:\s]*(\d+[.,]?\d*)\s*(mcg/dl|ug/dl)?)re"},
      {"troponina", "ng/L", R"re((?i)(?:troponina\s*(?:i|t|hs)?|hs[- ]?ctn[it]?|ctni|ctnt)\s*[:\s]*(\d+[.,]?\d*)\s*(ng/l|ng/ml|pg/ml)?)re"},
      {"PaO2", "mmHg", R"re((?i)(?:pao2|po2\s+arteriosa|po2)\s*[:\s]*(\d+[.,]?\d*)\s*(mmhg|kpa)?)re"},
      {"PaCO2", "mmHg", R"re((?i)(?:paco2|pco2\s+arteriosa|pco2)\s*[:\s]*(\d+[.,]?\d*)\s*(mmhg|kpa)?)re"},
      {"pH", "", R"re((?i)ph\s+(?:arterioso|ematico|ega)\s*[:\s]*(\d+[.,]\d+))re"},
      {"proteine_totali", "g/dl", R"re((?i)proteine\s+totali\s*[:\s]*(\d+[.,]\d+)\s*(g/dl|g/l)?)re"},
      {"microalbuminuria", "mg/l", R"re((?i)microalbuminuria\s*[:\s]*(\d+[.,]?\d*)\s*(mg/l|mcg/min)?)re"},
      {"fibrinogeno", "mg/dl", R"re((?i)fibrinogeno\s*[:\s]*(\d+)\s*(mg/dl)?)re"},
      {"aPTT", "sec", R"re((?i)(?:aptt|ptt|tempo\s+di\s+tromboplastina)\s*[:\s]*(\d+[.,]?\d*)\s*(sec|secondi)?)re"},
      {"eritrociti", "x10^6/ul", R"re((?i)(?:eritrociti|rbc|globuli\s+rossi)\s*(?:\([A-Z]+\))?\s*[:\s]*(\d+[.,]\d+)\s*(x\s*10|/ul|milioni)?)re"},
      {"ematocrito", "%", R"re((?i)\b(?:ematocrito|hct|ht)\b\s*(?:\([A-Z]+\))?\s*[:\s]*(\d+[.,]?\d*)\s*%)re"},
      {"reticolociti", "%", R"re((?i)reticolociti\s*[:\s]*(\d+[.,]?\d*)\s*(%|x10)?)re"},
      {"lipasi", "U/L", R"re((?i)lipasi(?:\s+sangue)?\s*[:\s]*(\d+)\s*(u/l|ui/l)?)re"},
      {"amilasi", "U/L", R"re((?i)(?:amilasi|alfa\s*amilasi)\s*(?:sangue\s*)?[:\s]*(\d+)\s*(u/l|ui/l)?)re"},
      {"tireoglobulina", "ng/ml", R"re((?i)tireoglobulina\s*[:\s]*(\d+[.,]?\d*)\s*(ng/ml)?)re"},
      // The thyroid antibodies are analytes of their own, in units per millilitre.
      {"anti_TG", "UI/ml", R"re((?i)\b(?:anticorpi\s+anti[- ]?tireoglobulina|ab\s*anti[- ]?(?:tireoglobulina|tg)|anti[- ]?tireoglobulina|anti[- ]?tg|abtg|tgab)\b\s*[:\s]*(\d+[.,]?\d*)\s*(u/ml|ui/ml|iu/ml|ku/l)?)re"},
      {"anti_TPO", "UI/ml", R"re((?i)\b(?:anticorpi\s+anti[- ]?(?:tireoperossidasi|perossidasi(?:\s+tiroidea)?|tpo)|ab\s*anti[- ]?tpo|anti[- ]?tireoperossidasi|anti[- ]?tpo|abtpo|tpoab)\b\s*[:\s]*(\d+[.,]?\d*)\s*(u/ml|ui/ml|iu/ml|ku/l)?)re"},
      {"DLCO", "%", R"re((?i)(?:dlco|diffusione\s+(?:alveolo[- ]?capillare|del\s+co))\s*[:\s=]*(\d+[.,]?\d*)\s*(%)?)re"},
      {"FVC", "%", R"re((?i)(?:fvc|capacit[aà]\s+vitale\s+forzata)\s*[:\s=]*(\d+[.,]?\d*)\s*(%)?)re"},
      {"visus", "decimale", R"re((?i)(?:visus|acuit[aà]\s+visiva)\s*[:\s]*(\d+/\d+|\d+[.,]?\d*))re"},
      // The corrected acuity of each eye and the binocular field left, as an eye visit writes them
      // («visus corretto OD 1/20, OS 2/10», «campo visivo binoculare residuo 45%»).
      {"visus_corretto_OD", "decimale", R"re((?i)visus\s+(?:corretto|con\s+correzione|c\.c\.|cc)\s*[:\s]*(?:od|occhio\s+destro)\s*[:=]?\s*(\d{1,2}/\d{1,2}|\d[.,]\d{1,2}))re"},
      {"visus_corretto_OS", "decimale", R"re((?i)visus\s+(?:corretto|con\s+correzione|c\.c\.|cc)\s*[:\s]*(?:od|occhio\s+destro)\s*[:=]?\s*[^,;\n]{1,12}?[,;]?\s*(?:os|occhio\s+sinistro)\s*[:=]?\s*(\d{1,2}/\d{1,2}|\d[.,]\d{1,2}))re"},
      {"campo_visivo_binoculare", "%", R"re((?i)campo\s+visivo\s+binoculare(?:\s+residuo)?\s*[:=]?\s*(?:pari\s+al?\s+|del\s+)?(\d{1,3})\s*(%))re"},
      // The hearing threshold of each ear, in dB («soglia media OD 75 dB, OS 82 dB»).
      {"soglia_uditiva_OD", "dB", R"re((?i)(?:soglia|pta|media\s+tonale)[^.;\n]{0,30}?\b(?:od|orecchio\s+destro)\s*[:=]?\s*(\d{2,3})\s*(db(?:\s*hl)?))re"},
      {"soglia_uditiva_OS", "dB", R"re((?i)(?:soglia|pta|media\s+tonale)[^.;\n]{0,50}?\b(?:os|orecchio\s+sinistro)\s*[:=]?\s*(\d{2,3})\s*(db(?:\s*hl)?))re"},
      // How often the seizures come, each kind counted per month as the reports write it.
      {"crisi_focali_mese", "/mese", R"re((?i)\b(\d{1,3})\s+crisi\s+(?:focali|parziali)(?:\s+(?:complesse|semplici))?\s+(?:al|ogni|/)\s*mese)re"},
      {"crisi_tonico_cloniche_mese", "/mese", R"re((?i)\b(\d{1,3})\s+crisi\s+(?:tonico[- ]?cloniche|generalizzate(?:\s+tonico[- ]?cloniche)?)\s+(?:al|ogni|/)\s*mese)re"},
      // The global functioning a psychiatric visit scores (GAF, in Italian VGF), 1 to 100.
      {"GAF", "", R"re((?i)\b(?:gaf|vgf|valutazione\s+globale\s+del\s+funzionamento)\s*[:=]?\s*(\d{1,3})\b)re"},
      // The scales that grade a psychosis, a rheumatoid arthritis and an intellectual disability,
      // each under its own name only: the PANSS total and its positive and negative subscales
      // (never the general one), the HoNOS (not its children's HoNOSCA), the DAS28 with the
      // inflammation marker it was computed on as written, the HAQ, the full-scale IQ (never a
      // verbal or performance index). The total is read after its name, or after the subscales.
      {"PANSS", "", R"re((?i)\bpanss(?:\s+tot(?:ale|\.)?)?\s*[:=]?\s*(?:pari\s+a\s+|di\s+)?(\d{2,3})\b)re"},
      {"PANSS", "", R"re((?i)\bpanss\b[^.;\n]{0,50}?\b(?:positiv|negativ|generale)[^.;\n]{0,40}?\btot(?:ale|\.)?\s*[:=]?\s*(?:pari\s+a\s+|di\s+)?(\d{2,3})\b)re"},
      {"PANSS_positiva", "", R"re((?i)\bpanss\b[^.;\n]{0,40}?\b(?:(?:sotto)?scala\s+)?positiv[ai]\s*[:=]?\s*(\d{1,2})\b)re"},
      {"PANSS_negativa", "", R"re((?i)\bpanss\b[^.;\n]{0,60}?\b(?:(?:sotto)?scala\s+)?negativ[ai]\s*[:=]?\s*(\d{1,2})\b)re"},
      {"HoNOS", "", R"re((?i)\bhonos\b(?:\s+(?:punteggio\s+)?tot(?:ale|\.)?)?\s*[:=]?\s*(?:pari\s+a\s+|di\s+)?(\d{1,2})\b)re"},
      {"DAS28_PCR", "", R"re((?i)\bdas\s*-?\s*28\s*[-/]?\s*\(?\s*(?:pcr|crp)\s*\)?\s*[:=]?\s*(?:pari\s+a\s+|di\s+)?(\d(?:[.,]\d{1,2})?)(?:[^\d.,]|[.,]\D|[.,]?$))re"},
      {"DAS28_VES", "", R"re((?i)\bdas\s*-?\s*28\s*[-/]?\s*\(?\s*(?:ves|esr)\s*\)?\s*[:=]?\s*(?:pari\s+a\s+|di\s+)?(\d(?:[.,]\d{1,2})?)(?:[^\d.,]|[.,]\D|[.,]?$))re"},
      {"DAS28", "", R"re((?i)\bdas\s*-?\s*28\s*[:=]?\s*(?:pari\s+a\s+|di\s+)?(\d(?:[.,]\d{1,2})?)(?:[^\d.,]|[.,]\D|[.,]?$))re"},
      {"HAQ", "", R"re((?i)\bhaq(?:\s*-?\s*di)?\s*[:=]?\s*(?:pari\s+a\s+|di\s+)?(\d(?:[.,]\d{1,3})?)(?:[^\d.,]|[.,]\D|[.,]?$))re"},
      // The functional rating of a motor neuron disease (0 to 48) after its own name only: a
      // maximum written in brackets beside the name («ALSFRS-R (punteggio massimo 48)») is no score.
      {"ALSFRS_R", "", R"re((?i)\balsfrs[- ]?r\b(?:\s+(?:totale|attuale|odiern[ao]))?\s*[:=]?\s*(?:pari\s+a\s+|di\s+)?(\d{1,2})\b(?:\s*/\s*48)?)re"},
      // The dyspnoea grade of the modified Medical Research Council scale (0 to 4), by its own
      // name («mMRC 3», «dispnea grado 3 della scala mMRC», «MRC modificata 2»): a bare «MRC 4/5»
      // grades a muscle's strength, never the breath.
      {"mMRC", "", R"re((?i)\bmmrc\b\s*(?:[:=]|pari\s+a|grado)?\s*([0-4])\b(?:\s*/\s*4)?)re"},
      {"mMRC", "", R"re((?i)\bdispnea\s+(?:di\s+)?grado\s+([0-4])\s+(?:della\s+scala\s+|secondo\s+(?:la\s+scala\s+)?|alla\s+scala\s+|alla\s+|sulla\s+scala\s+)?(?:mmrc|mrc\s+modificata)\b)re"},
      {"mMRC", "", R"re((?i)\b(?:scala\s+)?mrc\s+modificata\s*[:=]?\s*(?:grado\s+)?([0-4])\b)re"},
      {"QI", "", R"re((?i)(?:\b(?:qi|iq|qit|fsiq)|\bq\.\s?i\.|quoziente\s+intellettivo)(?:\s+(?:totale|globale|complessivo|tot\.))?\s*[:=]?\s*(?:pari\s+a\s+|di\s+)?(\d{2,3})\b)re"},
      {"soglia_uditiva", "dB", R"re((?i)(?:soglia\s+uditiva|pta|media\s+tonale)\s*[:\s]*(\d+[.,]?\d*)\s*(db|db\s*hl)?)re"},
      {"componente_M", "g/dl", R"re((?i)(?:componente\s+monoclonale|proteina\s+m|picco\s+monoclonale|m[- ]?spike)\s*[:\s]*(\d+[.,]?\d*)\s*(g/dl|g/l)?)re"},
      {"fattore_reumatoide", "UI/ml", R"re((?i)\b(?:fattore\s+reumatoide|fr|rf)\b\s*[:\s]*(\d+[.,]?\d*)\s*(ui/ml|iu/ml)?)re"},
      {"anti_CCP", "U/ml", R"re((?i)(?:anti[- ]?ccp|anticorpi\s+anti[- ]?(?:citrullina|peptide\s+citrullinato))\s*[:\s]*(\d+[.,]?\d*)\s*(u/ml)?)re"},
      {"nyha", "", R"re((?i)(?:nyha|new\s+york\s+heart\s+association)\s*[:\s=]*(?:classe?\s*)?([IiVv]{1,3}|[1-4]))re"},
      {"edss", "", R"re((?i)(?:edss|expanded\s+disability\s+status\s+scale)\s*[:\s=]*(\d+[.,]?\d*))re"},
      // Only the scale's own words: a bare «PS» is as often the emergency room, and «PAPs 35» a pressure.
      {"ecog", "", R"re((?i)\b(?:ecog(?:\s+ps)?|performance\s+status(?:\s+(?:sec(?:ondo)?\s+)?ecog)?)\s*[:\s=]*([0-4])\b)re"},
      {"karnofsky", "%", R"re((?i)(?:karnofsky|kps)\s*[:\s=]*(\d{2,3})\s*(%)?)re"},
      {"cdr", "", R"re((?i)(?:cdr|clinical\s+dementia\s+rating)\s*[:\s=]*(\d+[.,]?\d*))re"},
      // A score said to be today's («MMSE attuale 13/30») is read past that word; a year after the
      // name («MMSE 2023: 20/30») is an earlier test's date, and its score is not read here.
      {"mmse", "", R"re((?i)(?:mmse|mini[- ]?mental\s+state)(?:\s+(?:attuale|attualmente|odierno|oggi|in\s+data\s+odierna))?\s*[:\s=]*(\d+[.,]?\d*)(?:\s*/\s*30)?)re"},
      {"moca", "", R"re((?i)(?:moca|montreal\s+cognitive\s+assessment)[^\n]*?(?:p\.?\s*g\.?|punteggio\s+grezzo|score)?\s*[:=\s\(]+(\d{1,2}(?:[.,]\d)?)\s*(?:/\s*30)?)re"},
      {"npi", "", R"re((?i)(?:npi|neuropsychiatric\s+inventory)\s*[:\s=]*(\d+[.,]?\d*)(?:\s*/\s*144)?)re"},
      {"clock_drawing", "", R"re((?i)(?:clock\s+drawing(?:\s+test)?|test\s+dell['’]orologio)\s*[:\s=]*(\d+)\s*(?:/\s*10)?)re"},
      {"child_pugh", "", R"re((?i)(?:child[- ]?pugh|child[- ]?turcotte)\s*[:\s=]*(?:classe?\s*)?([ABCabc])(?:\s*[\(\[]?\s*(?:score?\s*)?(\d{1,2})\s*[\)\]]?)?)re"},
      {"iadl", "", R"re((?i)iadl\s*[:\s=]*(\d+)\s*/\s*\d+)re"},
      {"badl", "", R"re((?i)badl\s*[:\s=]*(\d+)\s*/\s*\d+)re"},
      {"barthel", "", R"re((?i)(?:barthel|indice\s+di\s+barthel)\s*[:\s=]*(\d+)\s*(?:/\s*100)?)re"},
      {"tinetti", "", R"re((?i)tinetti\s*[:\s=]*(\d+)\s*(?:/\s*28)?)re"},
      {"gds", "", R"re((?i)(?:gds|geriatric\s+depression\s+scale)(?:[- ]?15\b)?\s*[:\s=]*(\d+)\s*(?:/\s*15)?)re"},
      // The modified Rankin scale (0-6), the Hamilton depression scale (not its anxiety twin,
      // HAM-A) and the migraine disability score, as the reports write them.
      {"rankin", "", R"re((?i)\b(?:mrs|rankin(?:\s+modificata)?|modified\s+rankin(?:\s+scale)?)\s*[:=]?\s*([0-6])\b)re"},
      {"hamd", "", R"re((?i)\b(?:ham[- ]?d|hdrs|scala\s+di\s+hamilton\s+per\s+la\s+depressione)(?:[- ]?(?:17|21))?\s*[:=]?\s*(\d{1,2})\b(?:\s*/\s*(?:52|64))?)re"},
      {"midas", "", R"re((?i)\bmidas(?:\s+score)?\s*[:=]?\s*(\d{1,3})\b)re"},
  };
  return rows;
}

namespace {

struct CompiledLabRow {
  const LabTextPattern* row;
  std::unique_ptr<RE2> re;
};

const std::vector<CompiledLabRow>& compiledRows() {
  static const std::vector<CompiledLabRow> rows = [] {
    std::vector<CompiledLabRow> v;
    for (const auto& r : labTextPatterns()) v.push_back({&r, std::make_unique<RE2>(r.Pattern, RE2::Quiet)});
    return v;
  }();
  return rows;
}

// All rows in one automaton: one pass over a report tells which rows match anywhere, so only
// those are searched for their groups. Null when the rows do not fit in one automaton; every
// row is then searched.
const RE2::Set* rowSet() {
  static const std::unique_ptr<RE2::Set> set = []() -> std::unique_ptr<RE2::Set> {
    RE2::Options opts;
    opts.set_log_errors(false);
    opts.set_max_mem(64 << 20);
    auto s = std::make_unique<RE2::Set>(opts, RE2::UNANCHORED);
    for (const auto& r : labTextPatterns())
      if (s->Add(r.Pattern, nullptr) < 0) return nullptr;
    if (!s->Compile()) return nullptr;
    return s;
  }();
  return set.get();
}

struct TextRegexes {
  RE2 splitAbbreviation{R"((\w)\s*\n\s*(\([A-Z]{2,5}\)\s*:))"};
  RE2 dateAfter{R"(^[/.\-]\d{1,2}[/.\-]\d{2,4})"};
  RE2 rangeAfter{R"(^\s*[-–]\s*\d)"};
  RE2 indexAfter{R"(^\s*(pg|fl|fL|%\s*\w)\b)"};
  RE2 date{R"((\d{1,2})[/.\-](\d{1,2})[/.\-](\d{2,4}))"};
  RE2 tableNumber{R"(^[<>]?\s*(\d+[.,]?\d*)\s*[><*]?\s*$)"};
  // A short bracketed qualifier between an analyte's name and its value: «Colesterolo LDL
  // (calcolato) 104», «eGFR (CKD-EPI 2021) 47», «Vitamina D (25-OH) 18». It holds a letter, so
  // a bracketed year or value is no qualifier.
  RE2 nameQualifier{R"(\([^()\n]{0,30}[A-Za-z][^()\n]{0,30}\)[ \t]*[:=]?[ \t]*[<>]?\d)"};
};
const TextRegexes& R() {
  static const TextRegexes r;
  return r;
}

// The written forms of units that measure one quantity; "mmol/l" is in two families.
const std::vector<std::set<std::string>>& unitFamilies() {
  static const std::vector<std::set<std::string>> families = [] {
    const std::vector<std::vector<std::string>> written = {
        {"mg/dl", "mg/l", "mmol/l", "mcg/dl", "ug/dl", "mg/g"},
        {"g/dl", "g/l"},
        {"meq/l", "mmol/l", "mval/l"},
        {"u/l", "ui/l", "iu/l"},
        {"ng/ml", "pg/ml", "mcg/l", "ug/l", "ng/l"},
        {"mui/l", "miu/l", "ui/ml", "muu/ml"},
        {"x10^3/ul", "x10^3", "/ul", "/mmc", "/mm3", "x10", "10^3/ul"},
        {"x10^6/ul", "milioni/ul", "milioni"},
        {"%", "percento"},
        {"fl", "femtolitri"},
        {"kg"},
        {"cm"},
        {"kg/m2", "kg/m²"},
        {"mmhg", "kpa"},
        {"bpm", "b/min", "batt/min"},
        {"sec", "secondi", "s"},
        {"atti/min", "resp/min", "/min"},
        {"°c", "c"},
        {"mm/h", "mm/ora", "mm"},
        {"db", "db hl"},
        {"ml/min", "ml/min/1.73m2", "ml/min/1,73m2", "ml/min/1.73m²", "ml/min/1,73m²", "ml/min/1.73", "ml/min/1,73"},
    };
    std::vector<std::set<std::string>> out;
    for (const auto& f : written) {
      std::set<std::string> keys;
      for (const auto& u : f) keys.insert(unitKey(u));
      out.push_back(std::move(keys));
    }
    return out;
  }();
  return families;
}

std::string fixedDecimals(double v, int decimals) { return fmt::format("{:.{}f}", v, decimals); }

// The unit conversions of the prose reader: the value is brought into the unit the profile
// compares in. A value that does not read as a number stays as written.
void convertWrittenUnit(std::string_view name, std::string& value, std::string& unit) {
  std::string u = text::ToLower(unit);
  auto v = text::ParseDecimal(value);
  if (!v) return;
  auto set = [&](double nv, int decimals, const char* nu) {
    value = fixedDecimals(nv, decimals);
    unit = nu;
  };
  if (name == "FT4" && text::Contains(u, "pmol")) set(*v / 12.87, 2, "ng/dl");
  else if (name == "PCR" && text::Contains(u, "mg/dl")) set(*v * 10, 1, "mg/L");
  else if ((name == "PaO2" || name == "PaCO2") && text::Contains(u, "kpa")) set(*v * 7.501, 0, "mmHg");
  else if (name == "calcemia" && text::Contains(u, "mmol")) set(*v * 4.008, 1, "mg/dl");
  else if (name == "vitamina_D" && text::Contains(u, "nmol")) set(*v / 2.496, 1, "ng/ml");
  else if (name == "componente_M" && text::Contains(u, "g/l") && *v > 5) set(*v / 10, 2, "g/dl");
}

// A P/F ratio («PaO2 80/FiO2 0,21») is not a gas value.
bool followedByFiO2(std::string_view prepared, std::string_view matched) {
  size_t at = prepared.find(matched);
  if (at == std::string_view::npos) return false;
  std::string after = text::ToLower(prepared.substr(at + matched.size(), 10));
  std::string_view rest = after;
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\n' || rest.front() == '/'))
    rest.remove_prefix(1);
  return rest.starts_with("fio2") || text::Contains(after, "/fio2");
}

// Scales written as a class: the Roman numeral of the heart-failure class, the letter or score
// of the liver-function class, a height written in metres.
void adjustAccepted(std::string_view name, std::string& value, std::string& unit, std::string_view score) {
  if (name == "altezza") {
    if (auto v = text::ParseDecimal(value); v && *v < 3) {
      value = fixedDecimals(*v * 100, 0);
      unit = "cm";
    }
  } else if (name == "nyha") {
    static const std::array<std::pair<std::string_view, std::string_view>, 4> roman = {
        {{"I", "1"}, {"II", "2"}, {"III", "3"}, {"IV", "4"}}};
    std::string up = text::ToUpper(value);
    for (const auto& [r, d] : roman)
      if (up == r) value = std::string(d);
  } else if (name == "child_pugh") {
    if (!score.empty()) {
      value = std::string(score);
    } else {
      std::string up = text::ToUpper(value);
      if (up == "A") value = "6";
      else if (up == "B") value = "8";
      else if (up == "C") value = "12";
    }
  }
}

bool isWordByte(unsigned char c) { return text::IsAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80; }

// An analyte's name counts only as a whole word: «PAPs 35» holds no «PS 3», «NT-proBNP» no «BNP».
bool startsInsideWord(std::string_view text, size_t start, std::string_view matched) {
  if (start == 0 || matched.empty() || !isWordByte(static_cast<unsigned char>(matched.front()))) return false;
  return isWordByte(static_cast<unsigned char>(text[start - 1]));
}

// A quantity given to the patient, not measured in a sample: «vitamina D 25.000 UI», «ferro 80 mg/die».
bool isDoseUnit(std::string_view unit) {
  static constexpr std::string_view kDose[] = {"ui", "u", "iu", "mg", "g", "mcg", "ug", "cp", "cpr", "fl", "gtt", "puff"};
  std::string k = unitKey(unit);
  for (auto d : kDose)
    if (k == d) return true;
  for (std::string_view per : {"/die", "/sett", "/giorno", "/dose"})
    if (text::Contains(k, per)) return true;
  return false;
}

// The units a rheumatoid factor is printed in, compared without blanks, case or a closing dot.
bool unitaDelFattore(std::string_view unit) {
  std::string k = unitKey(unit);
  while (!k.empty() && k.back() == '.') k.pop_back();
  return k == "ui/ml" || k == "iu/ml" || k == "u/ml" || k == "ku/l" || k == "ui/l" || k == "iu/l";
}

// A percentage read from a row whose figures cannot be told apart: the row gives a measure and
// its percentage of the predicted value («FVC 2,35 74%») and the first figure is no percentage, or
// a scan has glued them into one number («DLCO 13,455%», from «13,4  55%»), which no report
// prints with three decimals. A wrong figure weighs more than a missing one: the row gives none.
bool figuraNonSeparabile(std::string_view value, bool written, std::string_view after) {
  if (size_t sep = value.find_first_of(".,"); sep != std::string_view::npos && value.size() - sep - 1 >= 3) return true;
  if (written) return false;
  size_t i = 0;
  while (i < after.size() && (after[i] == ' ' || after[i] == '\t')) ++i;
  return i > 0 && i < after.size() && text::IsAsciiDigit(static_cast<unsigned char>(after[i]));
}

// One accepted match of a row: value and unit after the guards, or nothing.
struct Accepted {
  std::string value, unit;
  size_t start = 0;
  size_t valueStart = 0, valueEnd = 0;  // the value's bytes as written
  std::string matched;
  std::string flag, reference;  // what the row prints after the value, when it is a table row
};

std::optional<Accepted> acceptMatch(const LabTextPattern& row, const RE2& re, std::string_view text,
                                    std::string_view prepared, std::span<const re2::StringPiece> sub) {
  const TextRegexes& rx = R();
  std::string_view matched(sub[0].data(), sub[0].size());
  size_t start = static_cast<size_t>(sub[0].data() - text.data());
  size_t end = start + matched.size();
  std::string_view after = text.substr(end);
  std::string_view g1(sub[1].data() ? sub[1].data() : "", sub[1].size());
  std::string value = text::ReplaceAll(g1, ",", ".");
  bool childPugh = row.Nome == "child_pugh";
  std::string_view score;
  if (childPugh && re.NumberOfCapturingGroups() >= 2 && sub[2].data()) score = std::string_view(sub[2].data(), sub[2].size());

  std::string unit;
  bool written = false;
  if (!childPugh) {
    if (re.NumberOfCapturingGroups() >= 2 && sub[2].data() && !sub[2].empty()) {
      unit = std::string(sub[2].data(), sub[2].size());
      written = true;
    } else if (std::string u = unitaScrittaDopoValore(text, matched); !u.empty()) {
      unit = std::move(u);
      written = true;
    }
  }
  if (!written) unit = row.DefaultUnit;

  if (!written) {
    if (auto y = text::ParseInt(value); y && *y >= 1900 && *y <= 2100) return std::nullopt;
    if (RE2::PartialMatch(after, rx.dateAfter)) return std::nullopt;
  }
  if (startsInsideWord(text, start, matched)) return std::nullopt;
  if (nomeQualificatoDaAltro(row.Nome, text, start)) return std::nullopt;
  if (row.Nome == "visus" && !visusLeggibile(g1)) return std::nullopt;
  if (row.DefaultUnit == "%" && !g1.empty() &&
      figuraNonSeparabile(g1, written, text.substr(static_cast<size_t>(g1.data() - text.data()) + g1.size())))
    return std::nullopt;
  if (written && isDoseUnit(unit) && unitKey(unit) != unitKey(row.DefaultUnit)) return std::nullopt;
  // «FR», «RF» alone are as often the respiratory rate: the factor needs its name or a unit of its
  // own («UI/mL»); a rate per minute, however it is punctuated («/min.», «atti / min»), is the
  // vital sign.
  if (row.Nome == "fattore_reumatoide" && !text::Contains(text::ToLower(matched), "reumatoide") &&
      !(written && unitaDelFattore(unit)))
    return std::nullopt;
  // «CK 7 positivo», «CK 20: negativo»: a cytokeratin's stain result, never a creatine kinase.
  if (row.Nome == "CK" && !written) {
    static const RE2 stain(R"((?i)^\s*[:=]?\s*(?:\+|positiv|negativ|pos\b|neg\b|focal|diffus))");
    if (RE2::PartialMatch(re2::StringPiece(after.data(), after.size()), stain)) return std::nullopt;
  }
  if (potenzaDiDieci(g1)) {
    size_t inMatch = matched.find(g1);
    if (inMatch != std::string_view::npos && moltiplicatoreDiUnita(text, start + inMatch + g1.size())) return std::nullopt;
  }
  if (RE2::PartialMatch(after, rx.rangeAfter)) return std::nullopt;
  if (written && !UnitFamilyCompatible(row.DefaultUnit, unit)) return std::nullopt;
  if (row.Nome == "emoglobina") {
    std::string lm = text::ToLower(matched);
    if (text::Contains(lm, "glicata") || text::Contains(lm, "a1c")) return std::nullopt;
  }
  if (!written && (row.Nome == "leucociti" || row.Nome == "piastrine" || row.Nome == "eritrociti") &&
      RE2::PartialMatch(text::ToLower(after.substr(0, 15)), rx.indexAfter))
    return std::nullopt;

  const std::string writtenUnit = unit;
  convertWrittenUnit(row.Nome, value, unit);
  NormalizedLabValue n = NormalizeLabValue(row.Nome, value, unit);
  if (n.Reject) return std::nullopt;
  if (row.Nome == "PaO2" && followedByFiO2(prepared, matched)) return std::nullopt;

  adjustAccepted(row.Nome, n.Valore, n.Unita, score);
  Accepted out{std::move(n.Valore), std::move(n.Unita), start, 0, 0, std::string(matched), "", ""};
  if (!g1.empty()) {
    out.valueStart = static_cast<size_t>(g1.data() - text.data());
    out.valueEnd = out.valueStart + g1.size();
  }
  // A row of a laboratory table goes on with its flag, unit and reference interval, and nothing
  // else: «Leucociti  12,5  H  x10^3/uL  4,00 - 10,00».
  if (!g1.empty()) {
    size_t valueEnd = static_cast<size_t>(g1.data() - text.data()) + g1.size();
    size_t lineEnd = std::min(text.find('\n', valueEnd), text.size());
    if (auto tail = leggiCodaDiRiga(text.substr(valueEnd, lineEnd - valueEnd), true)) {
      out.flag = std::move(tail->Flag);
      // A value brought into another unit no longer compares with the interval as printed.
      if (stessaUnita(writtenUnit, out.unit)) out.reference = std::move(tail->Riferimento);
    }
  }
  return out;
}

}  // namespace

startup::LoadResult initMetatag() {
  for (const auto& r : compiledRows())
    if (!r.re->ok()) return startup::StopStart(Error(r.row->Nome + ": " + r.re->error()));
  const TextRegexes& rx = R();
  for (const RE2* re : {&rx.splitAbbreviation, &rx.dateAfter, &rx.rangeAfter, &rx.indexAfter, &rx.date, &rx.tableNumber,
                        &rx.nameQualifier})
    if (!re->ok()) return startup::StopStart(Error(re->error()));
  unitFamilies();
  rowSet();
  return startup::TableSizes{{"labTextPatterns", compiledRows().size()}, {"unitFamilies", unitFamilies().size()}};
}

bool visusLeggibile(std::string_view v) {
  v = text::TrimSpace(v);
  size_t slash = v.find('/');
  auto number = [](std::string_view d) -> int {
    if (d.empty() || d.size() > 3) return -1;
    for (char c : d)
      if (!text::IsAsciiDigit(static_cast<unsigned char>(c))) return -1;
    return static_cast<int>(text::ParseInt(d).value_or(-1));
  };
  if (slash == std::string_view::npos) {
    if (v.find_first_of(".,") != std::string_view::npos) return true;  // a decimal acuity («0,8»)
    int n = number(v);
    return n >= 0 && n <= 20;
  }
  int num = number(v.substr(0, slash)), den = number(v.substr(slash + 1));
  if (num < 0 || den <= 0) return false;
  if (den == 10) return num <= 20;
  return (num == 20 || num == 6) && den >= 5 && den <= 400;
}

std::string unitKey(std::string_view unit) {
  std::string out;
  for (char c : text::ToLower(text::TrimSpace(unit)))
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '^') out.push_back(c);
  return out;
}

bool UnitFamilyCompatible(std::string_view a, std::string_view b) {
  std::string ka = unitKey(a), kb = unitKey(b);
  if (ka.empty() || kb.empty() || ka == kb) return true;
  bool inA = false, inB = false;
  for (const auto& f : unitFamilies()) {
    bool ha = f.contains(ka), hb = f.contains(kb);
    if (ha && hb) return true;
    inA |= ha;
    inB |= hb;
  }
  return !(inA && inB);
}

namespace {
// Where the sentence holding position starts: after the last full stop (not a decimal point or
// a date's), semicolon or line break before it, at most limit bytes back.
size_t sentenceStart(std::string_view text, size_t position, size_t limit) {
  size_t from = position > limit ? position - limit : 0;
  for (size_t i = position; i > from; --i) {
    char c = text[i - 1];
    if (c == ';' || c == '\n') return i;
    if (c == '.' && !(i >= 2 && text::IsAsciiDigit(static_cast<unsigned char>(text[i - 2])) && i < text.size() &&
                      text::IsAsciiDigit(static_cast<unsigned char>(text[i]))))
      return i;
  }
  return from;
}
}  // namespace

Time dataLabAdiacente(std::string_view text, size_t position, Time docDate) {
  position = std::min(position, text.size());
  // The date right before the value («10/03/2025 creatinina 1,42»), else the one its sentence
  // gives («Esami del 10/03/2025: creatinina 1,42 mg/dL, eGFR 38, HbA1c 7,9%»): every value of
  // the sentence was measured that day.
  Time near = dataLabNellaFinestra(text, position, 45, docDate);
  if (!IsZero(near)) return near;
  size_t start = sentenceStart(text, position, 300);
  return dataLabNellaFinestra(text, position, position - start, docDate);
}

Time dataLabNellaFinestra(std::string_view text, size_t position, size_t width, Time docDate) {
  position = std::min(position, text.size());
  size_t from = position > width ? position - width : 0;
  std::string_view window = text.substr(from, position - from);
  re2::StringPiece input(window.data(), window.size());
  re2::StringPiece sub[4];
  bool found = false;
  re2::StringPiece last[4];
  size_t pos = 0;
  while (pos <= window.size() && R().date.Match(input, pos, window.size(), RE2::UNANCHORED, sub, 4)) {
    found = true;
    std::copy(std::begin(sub), std::end(sub), std::begin(last));
    size_t end = static_cast<size_t>(sub[0].data() - window.data()) + sub[0].size();
    pos = end > pos ? end : pos + 1;
  }
  if (!found) return Time{};
  size_t at = static_cast<size_t>(last[0].data() - window.data());
  size_t before = at > 14 ? at - 14 : 0;
  std::string lead = text::ToLower(window.substr(before, at - before));
  if (text::Contains(lead, "nat") || text::Contains(lead, "nascita")) return Time{};
  auto num = [](const re2::StringPiece& p) { return static_cast<int>(*text::ParseInt(std::string_view(p.data(), p.size()))); };
  int day = num(last[1]), month = num(last[2]), year = num(last[3]);
  if (year < 100) year += year < 50 ? 2000 : 1900;
  if (year < 1995 || year > 2035 || month < 1 || month > 12 || day < 1 || day > 31) return Time{};
  // An impossible day of the month (31/02) is refused, never carried into the next month.
  auto date = MakeUTC(year, month, day, 0, 0, 0);
  if (!date) return Time{};
  if (!IsZero(docDate) && *date > docDate + std::chrono::hours(48)) return Time{};
  return *date;
}

namespace {
bool dasVariantAt(std::string_view text, size_t open, size_t close) {
  if (close == std::string_view::npos || close <= open) return false;
  const std::string inside = text::ToLower(text::TrimSpace(text.substr(open + 1, close - open - 1)));
  if (inside != "pcr" && inside != "crp" && inside != "ves" && inside != "esr") return false;
  const std::string before = text::ToLower(text::TrimSpace(text.substr(open > 12 ? open - 12 : 0, open > 12 ? 12 : open)));
  return before.ends_with("28");
}

void blankNameQualifiers(std::string& text) {
  // Blanked rather than removed: the offsets stay those of the text, for the dates and excerpts.
  re2::StringPiece input(text), m;
  size_t pos = 0;
  while (pos < text.size() && R().nameQualifier.Match(input, pos, text.size(), RE2::UNANCHORED, &m, 1)) {
    size_t a = static_cast<size_t>(m.data() - text.data());
    size_t close = text.find(')', a);
    // The marker a DAS28 was computed on is part of its name («DAS28 (PCR) 5,1»), not a qualifier.
    if (dasVariantAt(text, a, close)) {
      pos = close + 1;
      continue;
    }
    for (size_t i = a; i <= close; ++i) text[i] = ' ';
    pos = close + 1;
  }
}
}  // namespace

// Whether the clause of a value [s, e) places it before the report: a sampling date earlier than
// the report's, a year before the report's right after the value or right before its name
// («FEV1 62% nel 2023», «nel 2023 FEV1 62%»), or words that call it a past one («al controllo
// precedente», «in passato»).
bool valoreDelPassato(std::string_view text, size_t start, size_t s, size_t e, Time docDate, Time* quando) {
  if (IsZero(docDate)) return false;
  if (Time d = dataLabAdiacente(text, start, docDate); !IsZero(d) && d < docDate - std::chrono::hours(24)) return true;
  // The month and year written («nel 11/2022»), else the year's first day.
  auto written = [&](const std::string& month, const std::string& year) {
    if (!quando) return;
    const int m = month.empty() ? 1 : static_cast<int>(text::ParseInt(month).value_or(0));
    if (m < 1 || m > 12) return;
    if (auto t = MakeUTC(std::stoi(year), m, 1, 0, 0, 0)) *quando = *t;
  };
  const int reportYear = ToLocal(docDate).year;
  e = std::min(e, text.size());
  size_t end = std::min(text.size(), e + 30);
  for (size_t i = e; i < end; ++i)
    if (text[i] == '\n' || text[i] == ',' || text[i] == ';' || (text[i] == '.' && (i + 1 == text.size() || text[i + 1] == ' '))) {
      end = i;
      break;
    }
  static const RE2 yearAfter(
      R"(^\s*(?:%|mmhg|[a-z\x{00B5}]{1,5}/[a-z0-9]{1,5}(?:/[0-9,.]+\s*m2)?|/\s*\d{1,3}|punti)?(?:\s*(?:del|dei)\s+(?:teorico|predetto|previsto))?\s*\(?\s*(?:nel|del|dal|in|a)?\s*(?:\d{1,2}[/.-](\d{1,2})[/.-]|(\d{1,2})[/.-])?((?:19|20)\d\d)\b)");
  std::string dayMonth, month, year;
  if (RE2::PartialMatch(text::ToLowerKeep(text.substr(e, end - e)), yearAfter, &dayMonth, &month, &year) &&
      std::stoi(year) < reportYear) {
    written(dayMonth.empty() ? month : dayMonth, year);
    return true;
  }
  // Before the name, its own clause only: «In precedenza IADL 6/8, oggi IADL 3/8» calls the first
  // value an earlier one, not the second.
  size_t from = sentenceStart(text, start, 80);
  // The clause's comma, not a decimal one («1,9 mg/dl»).
  for (size_t comma = start; comma > from;) {
    --comma;
    if (text[comma] != ',') continue;
    const bool decimal = comma > 0 && comma + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[comma - 1])) &&
                         std::isdigit(static_cast<unsigned char>(text[comma + 1]));
    if (decimal) continue;
    from = comma + 1;
    break;
  }
  const std::string before = text::ToLowerKeep(text.substr(from, start - from));
  static const RE2 yearBefore(R"(\b(?:nel|del|dal)\s+(?:(\d{1,2})[/.-])?((?:19|20)\d\d)\b[^\d]{0,25}$)");
  if (RE2::PartialMatch(before, yearBefore, &month, &year) && std::stoi(year) < reportYear) {
    written(month, year);
    return true;
  }
  // An item of a series the year opens («Creatinina: 2022 1,9 mg/dl (eGFR 35) - 2024 2,8 mg/dl
  // (eGFR 23) - oggi 3,4»): the value belongs to its item's year.
  static const RE2 itemYear(R"((?:^|[:;\x{2013}-])\s*((?:19|20)\d\d)\b[^:;\x{2013}-]{0,40}$)");
  if (RE2::PartialMatch(before, itemYear, &year) && std::stoi(year) < reportYear) {
    written("", year);
    return true;
  }
  static const RE2 pastWords(R"(\b(?:precedente|precedenti|in\s+precedenza|precedentemente|in\s+passato|pregress[oa]|gi[aà]\s+noto)\b)");
  return RE2::PartialMatch(before, pastWords);
}

namespace {

// The rows of a table under a line of dates («Parametro 05/2021 04/2024», then «FEV1 1,45 L (52%
// pred) 1,05 L (38% pred)»): each row's cells but its newest dated one are older values. They are
// blanked in `matchText` (offsets unchanged), so that a row's reader, which takes the first figure
// after the name, reads the newest one whatever the cells write beside their figures. Returns each
// such row's line start with its column's date.
std::map<size_t, Time> soloLaColonnaPiuRecente(std::string_view lines, std::string& matchText, Time reportDay) {
  std::map<size_t, Time> out;
  for (size_t ls = 0; ls < lines.size();) {
    const size_t le = std::min(lines.find('\n', ls), lines.size());
    // The cells start at the first word that opens with a figure, after a name.
    const size_t first = primaCellaDellaRiga(lines, ls);
    const std::optional<size_t> p = first == std::string_view::npos ? std::nullopt : std::optional<size_t>(first);
    if (p) {
      const ColonnaDiRiga col = colonnaDatataPiuRecente(lines, *p, reportDay);
      if (col.Tabella && !col.Incerta && col.Scelta < col.Celle.size() && col.Celle.size() >= 2) {
        for (size_t i = 0; i < col.Celle.size(); ++i)
          if (i != col.Scelta)
            for (size_t k = col.Celle[i].first; k < col.Celle[i].second && k < matchText.size(); ++k)
              if (matchText[k] != '\n') matchText[k] = ' ';
        out.emplace(ls, col.Data);
      }
    }
    ls = le + 1;
  }
  return out;
}

}  // namespace

std::vector<ClinicalTag> freeTextLabTags(const DocParsed& doc, std::string_view prepared,
                                         const std::vector<size_t>& lineBreaks) {
  // An analyte name and its bracketed abbreviation split over two lines read as one line.
  std::string text(prepared);
  // «Hb 7, 5 g/dl» reads as one value; the offsets stay those of the prepared text.
  closeSpacedDecimals(text);
  RE2::GlobalReplace(&text, R().splitAbbreviation, R"(\1 \2)");
  blankNameQualifiers(text);
  // The report's own lines, offsets unchanged: a score table's admission and discharge columns
  // are named on a line above its rows. (Only while the offsets are those of the prepared text.)
  std::string lines = text;
  if (text.size() == prepared.size())
    for (size_t b : lineBreaks)
      if (b < lines.size() && lines[b] == ' ') lines[b] = '\n';
  // The rows read their numbers across the admission and discharge marks written between name
  // and number («creatinina in ingresso 1,92»); the marks are read on the text as written.
  std::string matchText = blankEpisodeMarks(text);
  // A row under a line of dates reads its newest column.
  const std::map<size_t, Time> rowsByColumn = text.size() == prepared.size() && matchText.size() == lines.size()
                                                  ? soloLaColonnaPiuRecente(lines, matchText, doc.DataDocumento)
                                                  : std::map<size_t, Time>{};
  std::string source = classifyDocSource(doc.TipoReferto);
  // Every value of an emergency-room report is the acute episode's starting point.
  const bool emergencyReport = text::Contains(text::ToLower(doc.TipoReferto), "pronto soccorso");

  std::vector<ClinicalTag> tags;
  re2::StringPiece input(matchText);
  // The scales that grade a disorder of the mind or of the joints are as often a relative's as
  // the patient's («il fratello, seguito dal CSM, PANSS 92»): each figure is judged by the
  // assertion of its sentence, the scan built at the first such figure.
  static const std::set<std::string, std::less<>> kScalesOfThePatient = {
      "GAF", "PANSS", "PANSS_positiva", "PANSS_negativa", "HoNOS", "DAS28", "DAS28_PCR", "DAS28_VES", "HAQ", "QI"};
  // The vital signs a stress or walk test also measures, at its peak and in its recovery.
  static const std::set<std::string, std::less<>> kVitaliDelloSforzo = {"frequenza_cardiaca", "PA_sistolica",
                                                                        "PA_diastolica"};
  std::string lowerForScan;
  std::optional<AssertionScan> assertions;
  auto aRelatives = [&](const Accepted& a) {
    if (!assertions) {
      lowerForScan = text::ToLowerKeep(matchText);
      assertions.emplace(lowerForScan);
    }
    const size_t end = a.valueEnd > 0 ? a.valueEnd : a.start + a.matched.size();
    return assertions->At(a.start, end, "scala").stato == Asserzione::Familiare;
  };
  // The rows of a lung-function table are read by their header's columns: a row's litres or
  // predicted value are never its percentage.
  // (On the report's lines as written: a row's unit in brackets, «FEV1 (L)», is no qualifier to blank.)
  std::vector<RigaSpirometrica> righeSpiro;
  if (text.size() == prepared.size()) {
    std::string asWritten(prepared);
    for (size_t b : lineBreaks)
      if (b < asWritten.size() && asWritten[b] == ' ') asWritten[b] = '\n';
    righeSpiro = righeSpirometriche(asWritten);
  }
  auto suRigaSpirometrica = [&](std::string_view nome, size_t at) {
    if (nome != "FEV1" && nome != "FVC" && nome != "FEV1_litri") return false;
    return std::ranges::any_of(righeSpiro, [&](const RigaSpirometrica& r) { return at >= r.Inizio && at < r.Fine; });
  };
  std::vector<bool> candidate(compiledRows().size(), true);
  if (const RE2::Set* set = rowSet()) {
    std::vector<int> hit;
    RE2::Set::ErrorInfo err;
    if (set->Match(matchText, &hit, &err)) {
      candidate.assign(candidate.size(), false);
      for (int i : hit) candidate[static_cast<size_t>(i)] = true;
    } else if (err.kind == RE2::Set::kNoError) {
      return tags;
    }
  }
  for (size_t r = 0; r < compiledRows().size(); ++r) {
    if (!candidate[r]) continue;
    const CompiledLabRow& row = compiledRows()[r];
    int groups = std::min(row.re->NumberOfCapturingGroups(), 2);
    if (groups < 1) continue;
    std::array<re2::StringPiece, 3> sub;
    size_t pos = 0;
    // A value measured in the emergency room or on admission gives way to a later one of the
    // same report (the discharge's); alone, it is kept as the episode's admission value. A gas
    // value read on added oxygen gives way to the report's room-air one, which grades a
    // respiratory failure; alone, it is kept and says it was read on oxygen.
    const bool gas = row.row->Nome == "PaO2" || row.row->Nome == "saturazione_O2";
    std::optional<Accepted> hit, onAdmission, onOxygen, earlier;
    Time earlierDay{};
    while (!hit && pos <= matchText.size() &&
           row.re->Match(input, pos, matchText.size(), RE2::UNANCHORED, sub.data(), groups + 1)) {
      size_t a = static_cast<size_t>(sub[0].data() - matchText.data());
      size_t b = a + sub[0].size();
      pos = b > a ? b : a + 1;
      hit = acceptMatch(*row.row, *row.re, matchText, prepared, std::span<const re2::StringPiece>(sub));
      if (hit && suRigaSpirometrica(row.row->Nome, hit->start)) {
        hit.reset();
        continue;
      }
      if (hit && kScalesOfThePatient.contains(row.row->Nome) && aRelatives(*hit)) {
        hit.reset();
        continue;
      }
      // A systolic figure's clause goes on after its diastolic one («PA 175/95 mmHg in PS»).
      size_t ownEnd = hit ? hit->valueEnd : 0;
      if (hit && ownEnd > 0 && row.row->Nome == "PA_sistolica") {
        static const RE2 diastolicOf(R"(^\s*/\s*\d{2,3})");
        re2::StringPiece rest(text.data() + ownEnd, text.size() - ownEnd), m;
        if (diastolicOf.Match(rest, 0, rest.size(), RE2::ANCHOR_START, &m, 1)) ownEnd += m.size();
      }
      // The heading above a block is read on the report's own lines («ESAME OBIETTIVO
      // ALL'INGRESSO», the values on the lines below it).
      const size_t valueAt = hit ? (hit->valueEnd > 0 ? hit->valueStart : hit->start) : 0;
      if (hit && (emergencyReport || admissionContext(text, valueAt) || acutePhaseContext(text, valueAt) ||
                  (text.size() == prepared.size() && admissionHeading(lines, valueAt)) ||
                  (hit->valueEnd > 0 && admissionAfter(text, ownEnd)))) {
        if (!onAdmission) onAdmission = std::move(hit);
        hit.reset();
      } else if (hit && gas && hit->valueEnd > 0 && inOssigeno(text, hit->valueStart, hit->valueEnd)) {
        if (!onOxygen) onOxygen = std::move(hit);
        hit.reset();
      } else if (hit && hit->valueEnd > 0 &&
                 (row.row->Nome == "saturazione_O2"
                      ? saturazioneSottoSforzo(text, hit->start, hit->valueStart, hit->valueEnd)
                      : kVitaliDelloSforzo.contains(row.row->Nome) &&
                            misuraSottoSforzo(text, hit->start, hit->valueStart, hit->valueEnd))) {
        // The lowest saturation of a walk or an effort, the heart rate and the pressure at a
        // stress test's peak or in its recovery are the test's findings, never the resting
        // values: the row reads on for one written at rest.
        hit.reset();
      } else if (Time quando{}; hit && hit->valueEnd > 0 &&
                                  valoreDelPassato(text, hit->start, hit->valueStart, hit->valueEnd, doc.DataDocumento, &quando)) {
        // A value the report gives as an earlier one gives way to its own later value; alone, it
        // keeps the month or year written with it, never the report's day.
        if (!earlier) earlier = std::move(hit), earlierDay = quando;
        hit.reset();
      }
    }
    const bool oxygenValue = !hit && onOxygen;
    if (oxygenValue) hit = std::move(onOxygen);
    const bool admissionValue = !hit && onAdmission;
    if (admissionValue) hit = std::move(onAdmission);
    const bool earlierValue = !hit && earlier;
    if (earlierValue) hit = std::move(earlier);
    if (!hit) continue;
    ClinicalTag t;
    t.Categoria = "lab";
    t.Nome = row.row->Nome;
    t.Valore = std::move(hit->value);
    t.Unita = std::move(hit->unit);
    // A row of a table with admission and discharge columns, or a sentence that writes both
    // values: the discharge value is the patient's state now.
    bool discharge = false;
    const bool pressure = row.row->Nome == "PA_sistolica" || row.row->Nome == "PA_diastolica";
    if (pressure && hit->valueEnd > 0) {
      // A pressure's later value is a later pair: each figure of the pair takes its own.
      size_t ps = hit->valueStart, pe = hit->valueEnd;
      static const RE2 diastolicAfter(R"(^\s*/\s*\d{2,3})");
      static const RE2 systolicBefore(R"((\d{2,3})\s*/\s*$)");
      re2::StringPiece rest(lines.data() + pe, lines.size() - pe), m;
      if (row.row->Nome == "PA_sistolica" && diastolicAfter.Match(rest, 0, rest.size(), RE2::ANCHOR_START, &m, 1))
        pe += m.size();
      const size_t back = ps > 12 ? ps - 12 : 0;
      re2::StringPiece head(lines.data() + back, ps - back), sys;
      if (row.row->Nome == "PA_diastolica" && RE2::PartialMatch(head, systolicBefore, &sys))
        ps = static_cast<size_t>(sys.data() - lines.data());
      if (auto later = laterPressurePair(lines, ps, pe)) {
        t.Valore = row.row->Nome == "PA_sistolica" ? later->first : later->second;
        discharge = true;
      }
    }
    // A name one of «VES / PCR» reads its own place among the figures joined alike, in the newest
    // column; a row that cannot say which figure is its own gives no value of it.
    FiguraAppaiata appaiata;
    if (!pressure && hit->valueEnd > 0 && text.size() == prepared.size()) {
      size_t nameEnd = hit->start;
      while (nameEnd < lines.size() && (std::isalnum(static_cast<unsigned char>(lines[nameEnd])) || lines[nameEnd] == '-'))
        ++nameEnd;
      appaiata = figuraDelNomeAppaiato(lines, hit->start, nameEnd, doc.DataDocumento);
      if (appaiata.Appaiato && appaiata.Valore.empty()) continue;
      if (appaiata.Appaiato) {
        std::string v = appaiata.Valore, unit = t.Unita;
        adjustAccepted(t.Nome, v, unit, "");
        NormalizedLabValue n = NormalizeLabValue(t.Nome, text::ReplaceAll(v, ",", "."), t.Unita);
        if (n.Reject) continue;
        t.Valore = std::move(n.Valore);
        discharge = true;
      }
    }
    if (!pressure && !appaiata.Appaiato && hit->valueEnd > 0)
      if (auto v = laterValue(lines, hit->valueStart, hit->valueEnd)) {
        // A class written in Roman numerals at discharge too («IV all'ingresso, II alla
        // dimissione») is read as the admission one was.
        std::string later = *v, laterUnit = t.Unita;
        adjustAccepted(t.Nome, later, laterUnit, "");
        NormalizedLabValue n = NormalizeLabValue(t.Nome, text::ReplaceAll(later, ",", "."), t.Unita);
        if (!n.Reject) {
          t.Valore = std::move(n.Valore);
          discharge = true;
        }
      }
    if (admissionValue && !discharge) t.Sezione = std::string(kSezioneIngressoAcuto);
    if (oxygenValue) t.Sezione = std::string(kSezioneInOssigeno);
    t.Sorgente = doc.NomeFile;
    Time d = dataLabAdiacente(text, hit->start, doc.DataDocumento);
    if (IsZero(d) && earlierValue && !discharge) d = earlierDay;
    if (appaiata.Appaiato && !IsZero(appaiata.Data)) d = appaiata.Data;
    // A row read in its newest column is of that column's date.
    if (!rowsByColumn.empty()) {
      const size_t nl = hit->start == 0 ? std::string::npos : lines.rfind('\n', hit->start - 1);
      if (auto c = rowsByColumn.find(nl == std::string::npos ? 0 : nl + 1); c != rowsByColumn.end() && !IsZero(c->second))
        d = c->second;
    }
    t.Data = IsZero(d) ? doc.DataDocumento : d;
    t.DocDate = doc.DataDocumento;
    t.Contesto = extractContext(prepared, std::string_view(text).substr(hit->start, hit->matched.size()), 200);
    t.TipoSorgente = source;
    t.Interp = std::move(hit->flag);
    t.Riferimento = std::move(hit->reference);
    tags.push_back(std::move(t));
  }
  for (const RigaSpirometrica& r : righeSpiro) {
    const std::pair<std::string, std::pair<std::string, std::string>> figures[] = {
        {r.Nome, {r.Percento, "%"}}, {r.Nome == "FEV1" ? "FEV1_litri" : "", {r.Litri, "L"}}};
    for (const auto& [nome, figure] : figures) {
      if (nome.empty() || figure.first.empty() ||
          std::ranges::any_of(tags, [&](const ClinicalTag& t) { return t.Nome == nome; }))
        continue;
      NormalizedLabValue n = NormalizeLabValue(nome, text::ReplaceAll(figure.first, ",", "."), figure.second);
      if (n.Reject) continue;
      ClinicalTag t;
      t.Categoria = "lab";
      t.Nome = nome;
      t.Valore = std::move(n.Valore);
      t.Unita = figure.second;
      t.Sorgente = doc.NomeFile;
      Time d = dataLabAdiacente(text, r.Inizio, doc.DataDocumento);
      t.Data = IsZero(d) ? doc.DataDocumento : d;
      t.DocDate = doc.DataDocumento;
      t.Contesto = extractContext(prepared, std::string_view(text).substr(r.Inizio, r.Fine - r.Inizio), 200);
      t.TipoSorgente = source;
      tags.push_back(std::move(t));
    }
  }
  return tags;
}

bool valoreDiLaboratorioDopo(std::string_view lower, size_t pos, size_t len) {
  // A number, a flag cell, then an amount per volume («ng/ml», «pg/ml», «mmol/l», «x10^3/ul»).
  static const RE2 measured(
      R"(^(?:\s*\([^()\n]{0,30}\))?\s*[:=]?\s*[<>]?\s*\d+(?:[.,]\d+)?\s*(?:\*{1,2}|hh?|ll?|\x{2191}|\x{2193}|alto|basso)?\s+)"
      // A drug's strength is an amount per millilitre too («100 UI/ml», «10 mg/ml»): per millilitre
      // only the small amounts a laboratory reports count.
      R"((?:(?:mg|g|mmol|nmol|pmol|umol|\x{00B5}mol|meq|ku|mui|miu|x\s*10\^?\d+)\s*/\s*(?:l|dl|ul|\x{00B5}l|\x{03BC}l|mcl|mmc|mm3)|)"
      R"((?:ng|pg|mcg|ug|\x{00B5}g|\x{03BC}g|\x{00B5}ui|\x{03BC}ui|uui|mui)\s*/\s*(?:ml|dl|l))\b)");
  size_t from = std::min(pos + len, lower.size());
  std::string_view after = lower.substr(from, std::min<size_t>(60, lower.size() - from));
  return RE2::PartialMatch(re2::StringPiece(after.data(), after.size()), measured);
}

std::optional<ClinicalTag> bmiTag(const DocParsed& doc, const std::vector<ClinicalTag>& tags) {
  double weight = 0, height = 0;
  bool hasBMI = false;
  auto read = [](const std::string& v) { return text::ParseDecimal(text::ReplaceAll(v, ",", ".")).value_or(0); };
  for (const auto& t : tags) {
    if (t.Nome == "peso") weight = read(t.Valore);
    else if (t.Nome == "altezza") height = read(t.Valore);
    else if (t.Nome == "BMI") hasBMI = true;
  }
  if (hasBMI || weight <= 0 || height <= 0) return std::nullopt;
  ClinicalTag t;
  t.Categoria = "lab";
  t.Nome = "BMI";
  t.Valore = fixedDecimals(weight / ((height / 100) * (height / 100)), 1);
  t.Unita = "kg/m2";
  t.Contesto = "calcolato da peso e altezza";
  t.Sorgente = doc.NomeFile;
  t.Data = doc.DataDocumento;
  t.TipoSorgente = classifyDocSource(doc.TipoReferto);
  return t;
}

namespace {

// The value of a table row: on the label's own line («Glucosio 98») or alone at the start of the
// next line, with its unit («98 mg/dL 70 - 110»). A next line that reads as a reference range
// («12 - 45») gives nothing.
std::optional<std::pair<std::string, std::string>> tableValue(std::string_view rest, std::optional<std::string_view> next) {
  const RE2& number = R().tableNumber;
  std::string g1;
  if (RE2::FullMatch(rest, number, &g1)) {
    std::string value = g1;
    if (rest.size() >= 2 && (rest[0] == '<' || rest[0] == '>') && text::IsAsciiDigit(rest[1])) value = rest[0] + value;
    return std::pair{value, std::string()};
  }
  // The value stands below only a label alone on its line (or with a bracketed qualifier or its
  // unit): a label followed by other words is prose, and the number below it belongs elsewhere.
  if (!next) return std::nullopt;
  if (!rest.empty() && rest.front() != '(' && !sembraUnitaLab(rest)) return std::nullopt;
  std::string_view line = text::TrimSpace(*next);
  if (line.empty() || !(text::IsAsciiDigit(line[0]) || line[0] == '<' || line[0] == '>')) return std::nullopt;
  auto fields = text::Fields(line);
  std::string_view first = fields[0];
  std::string_view stripped = first;
  auto strip = [](char c) { return c == '<' || c == '>' || c == '*'; };
  while (!stripped.empty() && strip(stripped.front())) stripped.remove_prefix(1);
  while (!stripped.empty() && strip(stripped.back())) stripped.remove_suffix(1);
  if (!RE2::FullMatch(stripped, number, &g1)) return std::nullopt;
  std::string value = g1;
  if (first.size() >= 2 && (first[0] == '<' || first[0] == '>') && text::IsAsciiDigit(first[1])) value = first[0] + value;
  std::string unit;
  for (size_t i = 1; i < fields.size(); ++i) {
    std::string_view f = fields[i];
    if (f == "<" || f == ">" || f == "*") continue;
    if (f == "-" || f == "–") return std::nullopt;
    if (isDoseUnit(f)) return std::nullopt;  // «14 UI la sera» under an insulin: a dose
    if (sembraUnitaLab(f)) unit = std::string(f);
    break;
  }
  return std::pair{value, unit};
}

}  // namespace

std::vector<ClinicalTag> parseFSETabularLab(std::string_view prepared, std::string_view fileName) {
  std::vector<ClinicalTag> tags;
  const KeywordIndex& index = fseLabIndex();
  if (index.size() == 0) return tags;
  std::vector<size_t> lineStart{0};
  for (size_t b = prepared.find('\n'); b != std::string_view::npos; b = prepared.find('\n', b + 1))
    lineStart.push_back(b + 1);
  auto lineOf = [&](size_t i) {
    size_t a = lineStart[i];
    size_t b = i + 1 < lineStart.size() ? lineStart[i + 1] - 1 : prepared.size();
    return prepared.substr(a, b - a);
  };

  // One scan of the whole text; the first occurrence of each label on each line, in line order
  // and, within a line, in the mapping's key order (the index's order).
  std::string lower = text::ToLowerKeep(prepared);
  KeywordHits hits = index.Scan(lower);
  struct LabelOnLine {
    size_t line;
    uint32_t id;
    size_t at;
  };
  std::vector<LabelOnLine> found;
  for (uint32_t id = 0; id < index.size(); ++id) {
    size_t lastLine = SIZE_MAX;
    for (uint32_t at : hits.At(id)) {
      size_t line = static_cast<size_t>(std::upper_bound(lineStart.begin(), lineStart.end(), at) - lineStart.begin()) - 1;
      if (line == lastLine) continue;
      lastLine = line;
      found.push_back({line, id, at});
    }
  }
  // A label is a table row's label only as whole words at the start of its line: «bnp» inside
  // «NT-proBNP», «tireoglobulina» inside «anti-tireoglobulina», «insulina» in «terapia con
  // insulina 1 volta al giorno» are none. Where labels overlap, the longest holds the place.
  auto wordByte = [](unsigned char c) { return isWordByte(c); };
  auto startsLine = [&](const LabelOnLine& f) {
    for (size_t i = lineStart[f.line]; i < f.at; ++i)
      if (std::string_view(" \t|*-\xE2\x80\xA2").find(lower[i]) == std::string_view::npos) return false;
    return true;
  };
  std::erase_if(found, [&](const LabelOnLine& f) {
    size_t len = hits.Keyword(f.id).size();
    if (f.at > 0 && wordByte(static_cast<unsigned char>(lower[f.at - 1]))) return true;
    if (f.at + len < lower.size() && wordByte(static_cast<unsigned char>(lower[f.at + len])) &&
        !text::IsAsciiDigit(static_cast<unsigned char>(lower[f.at + len])))
      return true;
    return !startsLine(f);
  });
  std::erase_if(found, [&](const LabelOnLine& f) {
    size_t len = hits.Keyword(f.id).size();
    for (const auto& o : found) {
      size_t olen = hits.Keyword(o.id).size();
      if (o.line == f.line && olen > len && o.at <= f.at && o.at + olen >= f.at + len) return true;
    }
    return false;
  });
  std::sort(found.begin(), found.end(),
            [](const LabelOnLine& a, const LabelOnLine& b) { return std::tie(a.line, a.id) < std::tie(b.line, b.id); });

  std::set<std::string> emitted;
  for (const auto& f : found) {
    std::string_view label = hits.Keyword(f.id);
    auto mapped = fseLabNames.find(std::string(label));
    if (mapped == fseLabNames.end()) continue;
    const std::string& name = mapped->second;
    if (emitted.contains(name) && !inFormulaLeucocitaria(name)) continue;
    size_t lineEnd = lineStart[f.line] + lineOf(f.line).size();
    size_t from = std::min(f.at + label.size(), lineEnd);
    std::string_view rest = text::TrimSpace(std::string_view(lower).substr(from, lineEnd - from));
    std::optional<std::string_view> next;
    if (f.line + 1 < lineStart.size()) next = lineOf(f.line + 1);
    auto value = tableValue(rest, next);
    if (!value) continue;
    std::string written = text::ReplaceAll(value->first, ",", ".");
    std::string_view digits = written;
    while (!digits.empty() && (digits.front() == '<' || digits.front() == '>')) digits.remove_prefix(1);
    auto number = text::ParseDecimal(digits);
    if (!number || *number == 0) continue;
    std::string finalName = riconciliaFormulaLeucocitaria(name, value->second);
    if (const LabRangeEntry* r = labRangeOf(finalName); r && (*number < r->AbsMin || *number > r->AbsMax)) continue;
    emitted.insert(finalName);
    ClinicalTag t;
    t.Categoria = "lab";
    t.Nome = std::move(finalName);
    t.Valore = std::move(written);
    t.Unita = value->second;
    t.Sorgente = std::string(fileName);
    tags.push_back(std::move(t));
  }
  return tags;
}

}  // namespace breluna::engine
