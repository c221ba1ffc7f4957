#include "data/genotype_file.h"
// Placeholder until the genotype file routines are built.
#include "driver/errors.h"
bool LoadGenotypeDataFromStructureFile(const std::string &, Vctr3DInt &, int, int, int, int, int) { FailRun("Not built yet - LoadGenotypeDataFromStructureFile"); }
bool SaveGenotypeDataToStructureFile(const std::string &, const Vctr3DInt &) { FailRun("Not built yet - SaveGenotypeDataToStructureFile"); }
