#pragma once
// Criteria for choosing K beyond the average log-likelihood: information
// criteria of single runs, the agreement between the runs of a K, the
// estimators of Puechmaille (2016) for unevenly sampled groups, and the K
// that each criterion picks from a summary table.

#include <optional>
#include <string>
#include <vector>

#include "study/align.h"
#include "study/membership.h"
#include "study/statistics.h"

namespace study {

// -2 x log-likelihood + 2 x parameters (Akaike). Lower is better.
double AkaikeInformationCriterion(double logLikelihood, long long parameters);

// The entropy of the memberships, -sum over individuals and clusters of
// t ln t (0 ln 0 = 0): 0 when every individual belongs wholly to one cluster.
double MembershipEntropy(const MembershipMatrix &q);

// The integrated completed likelihood in BIC's scale (Biernacki, Celeux and
// Govaert 2000): BIC + 2 x the entropy of the memberships, which penalises
// clusters that individuals do not clearly belong to. Lower is better.
double IntegratedCompletedLikelihood(double bic, double entropy);

// How far the runs of one K agree, from their alignment: the modes, the
// runs in the major mode, the mean similarity over every pair of runs (each
// pair at its own best permutation) and over the pairs of the major mode
// (undefined below two runs), and a sentence when they disagree much.
KAgreement AgreementOf(const KAlignment &alignment);

// The runs disagree much when the major mode holds fewer than half of them.
bool RunsDisagree(const KAgreement &agreement);

// Puechmaille's count for one run: the clusters to which at least one group
// belongs, a group belonging to cluster k when the mean (or, with median,
// the median) membership of its individuals in k is above the threshold.
// groupOf[i] is individual i's group (0 .. groups - 1; negative: in none).
int ClustersOfGroups(const MembershipMatrix &q, const std::vector<int> &groupOf, int groups, double threshold,
                     bool median);

// The four estimators at one K from its runs: the median (MedMeaK,
// MedMedK) and the largest (MaxMeaK, MaxMedK) over the runs of that count,
// by the groups' means (Mea) and medians (Med). The median of an even number
// of runs is the mean of the two middle counts.
GroupEstimates EstimatesFromGroups(const std::vector<MembershipMatrix> &runs, const std::vector<int> &groupOf,
                                   int groups, double threshold);

// The median of values (not empty): the middle one, or the mean of the two
// middle ones.
double Median(std::vector<double> values);

// The K each criterion picks from a table (ascending K): delta K its largest
// value (an infinite one, where all runs agree, above any finite one; among
// several infinite ones the largest second-order change |m(K+1) - 2 m(K) +
// m(K-1)|; equal values: the smaller K); BIC, AIC, ICL and the
// cross-validation error their smallest mean; each of Puechmaille's
// estimators its largest value over the Ks. A criterion without values
// picks nothing.
std::vector<KPick> PickK(const std::vector<KSummary> &table);

// The criteria that pick exactly K, by their column names joined by commas
// ("delta_k,cv_error"); empty when none does.
std::string PickedBy(const std::vector<KPick> &picks, int K);

} // namespace study
