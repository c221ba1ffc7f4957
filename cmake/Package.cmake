# The Debian package, made by CPack from the install rules
# (scripts/package.sh). One package holds the engine, the shell and the study
# program: they ship together, and the shell needs the engine beside it.
# dpkg-shlibdeps finds the libraries the programs link; what they only find
# at run time is named here.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelmara)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The kelmara developers")
set(CPACK_PACKAGE_CONTACT ${KELMARA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "infer population structure from multilocus genotypes")
set(CPACK_PACKAGE_DESCRIPTION "\
kelmara fits a mixture model with K clusters to the genotypes of a set of
individuals by an EM algorithm, started from a Ward hierarchical clustering,
and reports how strongly each individual belongs to each cluster, what share
of the sample each cluster holds and which allele frequencies characterise
each cluster, with charts of the assignment probabilities and of the
log-likelihood history.
.
The package holds the engine kelmara, a console program that reads genotype
files in the Structure layout, VCF, BCF and PLINK binary files; the desktop
shell kelmara-gui, which keeps data and runs in projects, checks data files,
runs batches of analyses and shows their results; and kelmara-study, which
runs sweeps over K with replicates, tabulates them and aligns their
clusters.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KELMARA_PACKAGE_MAINTAINER})
if(KELMARA_DOWNLOAD_URL)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KELMARA_DOWNLOAD_URL})
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The charts' fonts, found through fontconfig when a chart is drawn.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")
# The reference manual opens in the desktop's PDF viewer through xdg-open;
# VCF, BCF and PLINK files are best filtered with bcftools or PLINK first.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bcftools, plink1.9")

include(CPack)
