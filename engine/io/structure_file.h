#pragma once
// Genotype files in the Structure layout: r extra rows, then N x A data rows
// of c extra columns and L integer fields, fields separated by any whitespace.

#include <cstddef>
#include <string>

#include "io/genotype_array.h"
#include "base/output_file.h"

// Bytes read from the file at a time; the reader never holds more of it.
constexpr size_t kGenotypeReadChunk = size_t{1} << 20;

// Fills X (already shaped N x A x L) from a regular file (a device or a pipe
// is refused), past a UTF-8 byte-order mark at its very start. Extra rows
// are skipped whole whatever their length; extra columns may hold any
// non-blank text. A genotype field that is not a whole decimal number in the
// 32-bit range, or a file that ends before every field is read, ends the run
// with a message naming the line and the individual, copy and locus, the
// field's bytes outside printable ASCII shown as \xHH. Every failure ends the
// run. Each locus's values get codes in the order they first appear; a locus
// with more than 256 distinct values turns X wide. chunkBytes only matters
// to tests.
bool LoadGenotypeDataFromStructureFile(const std::string &path, GenotypeArray &X, int N, int A, int L,
                                       int extraRows, int extraColumns, size_t chunkBytes = kGenotypeReadChunk);

// Writes X row by row, each value followed by a tab and each row by a line
// end, to path itself or into a target the run opened. An X without
// individuals, or whose first individual has no rows, gives an empty file.
// A failed open or write ends the run.
bool SaveGenotypeDataToStructureFile(const std::string &path, const GenotypeArray &X);
bool SaveGenotypeDataToStructureFile(OutputTarget target, const GenotypeArray &X);
