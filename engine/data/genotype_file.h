#pragma once
// Genotype files in the Structure layout: r extra rows, then N x A data rows
// of c extra columns and L integer fields, fields separated by any whitespace.

#include <string>

#include "clustering/genotype_model.h"

// Fills X (already shaped N x A x L). Every failure ends the run.
bool LoadGenotypeDataFromStructureFile(const std::string &path, Vctr3DInt &X, int N, int A, int L,
                                       int extraRows, int extraColumns);

// Writes X row by row, each value followed by a tab. Every failure ends the run.
bool SaveGenotypeDataToStructureFile(const std::string &path, const Vctr3DInt &X);
