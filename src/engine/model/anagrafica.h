// The patient's personal details as the demographics extractor (anagrafica_extractor.h) finds
// them, kept in the clinical profile.
#pragma once
#include <map>
#include <string>

namespace breluna::engine {

// Where one field came from: the document's file name (or "(da CF)" and the like) and the
// matched text.
struct AnagraficaSource {
  std::string File;
  std::string Match;  // omitted when empty
};

// Every key omitted when empty. Sources is keyed by the JSON key of the text field ("nome",
// "data_nascita" …).
struct AnagraficaEstratta {
  std::string Nome, Cognome, DataNascita, LuogoNascita, Residenza, Domicilio, TesseraSanitaria, ASLAppartenenza,
      MedicoCurante, Telefono, Esenzioni;
  bool IsCFTecnico = false;
  std::string TipoCFTecnico;
  bool IsItalianoNatoEstero = false;
  std::map<std::string, AnagraficaSource> Sources;
};

}  // namespace breluna::engine
