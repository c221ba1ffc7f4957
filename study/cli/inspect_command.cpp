/*
 * Reports what a genotype file holds and which engine options would read it. The format that
 * GenotypeFormatOfName gives for the file picks one of two paths: a Structure-layout file gets a
 * layout proposed by DetectStructureLayout, any other format has its sizes and sample names
 * probed. Either path prints its report to stdout and returns 0, or prints one error to stderr and
 * returns 1 before any of the report is out.
 */
#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>

#include "commands.h"
#include "io/genotype_formats.h"
#include "io/structure_layout.h"

namespace {

// A VCF/BCF or PLINK set: the sizes and names the engine will take from it.
int InspectOtherFormat(const std::string &file)
{
    GenotypeFileInfo info;
    std::string error;
    if (!ProbeGenotypeFile(file, info, error)) {
        std::cerr << "kelmara-study inspect: " << error << "\n";
        return 1;
    }
    std::cout << "File:                " << file << "\n"
              << "Format:              " << GenotypeFormatTitle(info.Format) << "\n"
              << "Individuals (-N):    " << info.N << "\n"
              << "Ploidy (-A):         " << info.A << "\n"
              << "Loci (-L):           " << info.L << "\n"
              << "Samples:            ";
    // Five names at most are listed: with 7 samples the line shows five and then " ...", with 5 or
    // fewer no dots follow.
    const size_t shown = std::min<size_t>(info.SampleNames.size(), 5);
    for (size_t k = 0; k < shown; ++k)
        std::cout << " " << info.SampleNames[k];
    std::cout << (info.SampleNames.size() > shown ? " ..." : "") << "\n"
              << "Engine options:      -Dl -F" << file << " (-N, -A and -L come from the file; -r and -c do not apply)\n";
    return 0;
}

}  // namespace

int InspectCommand(int argc, char **argv)
{
    CLI::App app{"Shows what a genotype file holds. For a Structure-layout file: a proposal of the extra rows,\n"
                 "extra columns, loci and (with --ploidy) individuals, to check before a run. For a VCF, VCF.gz,\n"
                 "BCF or PLINK .bed: the sizes and sample names the engine reads from it.",
                 "kelmara-study inspect"};
    std::string file;
    // 0 stands for "not given": the range check below takes only 1 to 1000 from the user, so the
    // detection can tell the two apart.
    int ploidy = 0;
    app.add_option("FILE", file, "genotype file")->required();
    app.add_option("--ploidy", ploidy, "allele copies per individual (rows per individual in the Structure layout)")
        ->check(CLI::Range(1, 1000));
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e);
    }
    if (GenotypeFormatOfName(file) != GenotypeFormat::Structure)
        return InspectOtherFormat(file);

    LayoutProposal proposal;
    std::string error;
    if (!DetectStructureLayout(file, ploidy, proposal, error)) {
        std::cerr << "kelmara-study inspect: " << error << "\n";
        return 1;
    }
    std::cout << "File:                " << file << "\n"
              << "Format:              " << GenotypeFormatTitle(GenotypeFormat::Structure) << " (proposal)\n"
              << DescribeLayoutProposal(proposal) << "Engine options:      -Dl -F" << file << " -r"
              << proposal.ExtraRows << " -c" << proposal.ExtraColumns << " -L" << proposal.Loci;
    // -A and -N continue the options line, which is left without its newline until after this
    // test. They appear only when the proposal has a count of individuals.
    if (proposal.Individuals > 0)
        std::cout << " -A" << proposal.Ploidy << " -N" << proposal.Individuals;
    std::cout << "\n";
    return 0;
}
