// Condition codes and built-in rewrites: after the tag pass every condition carries the
// catalogue code and label of its name; these steps of the profile builder refine them, in this
// order, on the builder's condition table (key -> condition):
//
//   applyLabInferredCodes(w);        // codes and labels proposed by laboratory values
//   resolveConditionVariants(w);     // the ICD-9-CM variant the report text supports
//   preservaCodiceStrutturato(w.conditions);  // the code written in a structured document
//   addSatellites(w);                // further sites of a tumour or of a multi-site disease
//   applyBuiltinRewrites(w);         // age of the event, stoma closure, dialysis ...
//   applyMutexExclusions(w.conditions);
//   applyRelabelRules(...);          // refine/relabel_rules.h
//   labelDiabetesComplications(w.conditions);
//   ... catalogue checkboxes ...
//   setHistoryAndSuggested(w);       // SoloAnamnesi and Suggerito
//
// A satellite is stored under a key of its own ("neoplasia_attiva_satellite_carcinoma_polmonare")
// and keeps its parent's Nome. Removals made here are not recorded as filtered conditions: the
// builder's final reconciliation lists a tagged name that left this way. "Now" is the work's
// (ProfileWork::now, the analysis's).
#pragma once
#include <map>
#include <string>
#include <string_view>

#include "engine/profile/build_profile.h"

namespace breluna::engine {

// Each laboratory inference with a code override, for a condition already in the table, sets
// its code (and, when given, its label). Inferences for absent conditions add nothing.
void applyLabInferredCodes(ProfileWork& w);

// The variant of every condition with a source: "neoplasia_metastatica" from all the sites its
// contexts name (the first one labels it; "199.0" when nothing codes it); any other condition
// from its first tag whose context supports a variant, tags outside structured sections first,
// then, for a neoplasia, from its label. A variant leaves "variant:" or "variant_from_label:"
// on every derivation (Verbatim false for the former) and may set a gravity override.
void resolveConditionVariants(ProfileWork& w);

// A section of a structured document: its name begins with "LDO-", "RSA-", "VPS-", "PSS-",
// "CDA2", "RAD", "RAP" or "LAB".
bool sezioneStrutturataCDA2(std::string_view sezione);

// The one code that structured sections state for a condition replaces its code (and its label
// with the official one) when that label is known. Never overrides a chosen variant, nor a
// condition whose code no longer is its catalogue code.
void preservaCodiceStrutturato(std::map<std::string, ProfiloCondizione>& conditions);

// Satellites for further sites of "neoplasia_attiva" (one per organ, coded from its own site
// label) and of the ten multi-site conditions (one per distinct code). An existing key is never
// overwritten.
void addSatellites(ProfileWork& w);

// The eight built-in rewrites, in order: autoimmune lung fibrosis, pneumonia, stroke, pulmonary
// embolism and cerebral haemorrhage by the age of the event; stoma closure; anaemia beside
// thalassaemia major; kidney disease with dialysis. An old deep-vein thrombosis becomes its
// sequelae by the relabel rules alone (relabel_rules.h), which also know whether it is still treated.
void applyBuiltinRewrites(ProfileWork& w);

// For each exclusion pair of the clinical-mutex document, in order, the loser goes when both
// are present; type 1 diabetes with a type 1 marker in its context, or beside a type 2 that no
// report writes as type 2 (a bare «diabete mellito»), removes type 2 instead.
void applyMutexExclusions(std::map<std::string, ProfiloCondizione>& conditions);

// "diabete_tipo2" coded 250.00 beside its complications reads "Diabete mellito tipo II con
// complicanze " + "oculari", "neurologiche", "renali" (those present, in this order). Beside a
// type 1 diabetes (and no type 2) a complication coded for type 2 (250.x0, 250.x2) takes the type 1
// code (250.x1, 250.x3) and its label.
void labelDiabetesComplications(std::map<std::string, ProfiloCondizione>& conditions);

// The scale a condition's stage is graded on, when it is one a later visit grades again as the
// disease moves (a heart failure's NYHA class, a kidney's KDIGO class, a valve's or a joint's
// grade): "nyha", "kdigo" or "grado"; "" for any other stage, a tumour's «stadio» among them,
// which a later report often recalls as it was at diagnosis. A stage written per side is no
// single grade.
std::string RegradedScale(std::string_view stadio);

// Whether a condition of the hemiplegia or the paraplegia entry names only a paresis: the
// builder writes «Emiparesi», «Paraparesi» or «Tetraparesi» in its label when the reports write no
// plegia («emiparesi moderata», «paraparesi spastica», a strength graded 3/5). The entry and its
// code serve both; a paresis neither stops the walk nor weighs as the plegia that the tables
// naming one mean.
bool NamesParesisOnly(const ProfiloCondizione& c);

// The joint a code names: the hip (a hip prosthesis V43.64, a hip arthrosis 715.x5), the knee
// (V43.65, 715.x6), the shoulder (V43.61, 715.x1); "" for any other code.
std::string_view jointOfCode(std::string_view code);

// SoloAnamnesi: every section of the key's mentions is "anamnesi". Suggerito: every source kind
// is "analisi", or the first source is "[inferito…". Satellites have no mentions of their own.
void setHistoryAndSuggested(ProfileWork& w);

}  // namespace breluna::engine
