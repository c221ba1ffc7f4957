# Writes the data sets of the R package adegenet (Debian r-cran-adegenet) that
# the engine benchmark uses as Structure-layout files: two rows per
# individual (the smaller allele of each locus on the first), tab-separated,
# -9 for a missing genotype, and NAME.labels with one known group per
# individual.
# Usage: Rscript export_adegenet_sets.R OUTPUT_FOLDER
suppressPackageStartupMessages(library(adegenet))

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 1) stop("usage: Rscript export_adegenet_sets.R OUTPUT_FOLDER")
out <- args[1]

write_set <- function(x, name, groups) {
  n <- nInd(x)
  loci <- levels(x@loc.fac)
  rows <- matrix(-9L, nrow = 2 * n, ncol = length(loci))
  for (l in seq_along(loci)) {
    counts <- x@tab[, x@loc.fac == loci[l], drop = FALSE]
    values <- as.integer(x@all.names[[l]])
    low <- rep(Inf, n)
    high <- rep(-Inf, n)
    for (j in seq_along(values)) {
      carried <- !is.na(counts[, j]) & counts[, j] > 0
      low[carried] <- pmin(low[carried], values[j])
      high[carried] <- pmax(high[carried], values[j])
    }
    known <- is.finite(low)
    rows[2 * which(known) - 1, l] <- as.integer(low[known])
    rows[2 * which(known), l] <- as.integer(high[known])
  }
  write.table(rows, file.path(out, paste0(name, ".str")), sep = "\t", quote = FALSE,
              row.names = FALSE, col.names = FALSE)
  writeLines(as.character(groups), file.path(out, paste0(name, ".labels")))
}

data(microbov)
write_set(microbov, "microbov", pop(microbov))

data(eHGDP)
info <- eHGDP@other$popInfo
write_set(eHGDP, "eHGDP", info$Region[match(as.character(pop(eHGDP)), as.character(info$Label))])

data(dapcIllus)
write_set(dapcIllus$a, "dapcIllus_a", pop(dapcIllus$a))
write_set(dapcIllus$d, "dapcIllus_d", pop(dapcIllus$d))
