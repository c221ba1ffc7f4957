#pragma once
// The mixture log-likelihood of a hard partition: a measure of a fit that
// does not depend on how the fit was computed. Each cluster's allele
// frequencies are the counts of its members' copies over its typed copies,
// its proportion its members over N, and the score is the sum over the
// individuals of ln sum over k of proportion[k] times the product of the
// frequencies of the individual's typed copies in cluster k. No pseudo-count
// and no floor: a cluster lacking one of an individual's alleles adds
// nothing to that individual's sum.

#include "base/arrays.h"
#include "base/genotype_array.h"

// Each row's cluster of largest membership; a tie goes to the lower index.
Vctr1DInt HardLabels(const Vctr2DDbl &P);

// The score of the partition labels (0..K-1, one per individual of X) of
// the recoded genotypes (AlleleValues as RecodeAlleles makes them). Every
// individual shares an allele count with itself, so the score is finite
// whenever every individual has a label in range.
double PartitionLogLikelihood(const GenotypeArray &X, const Vctr2DInt &AlleleValues, const Vctr1DInt &labels, int K);

// Moves individuals one at a time to the cluster that raises the
// classification log-likelihood most (sum over individuals of ln
// proportion[label] + ln of their copies' frequencies there, the partition's
// own estimates), updating the counts after every move, until a sweep over
// all individuals moves none or `sweeps` sweeps are done. No cluster is
// emptied. Returns the moves made.
int ClimbPartition(const GenotypeArray &X, const Vctr2DInt &AlleleValues, Vctr1DInt &labels, int K, int sweeps);
