#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks the installation the
# way a user meets it: the files and where they lie, the installed engine on
# the example data, the installed shell started with a project file (through
# its KELMARA_GUI_REPORT), also after the whole tree has been moved, the
# desktop entry, the AppStream metadata, the project files' MIME type as a
# desktop sees it, and the manual pages.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

BUILD=$(cd "$1" && pwd -P)
SOURCE=$(cd "$2" && pwd -P)
WORK=$(cd "$(mktemp -d /tmp/kelmara-install-test-XXXXXX)" && pwd -P)
trap 'rm -rf "$WORK"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
check_eq() { # what expected actual
  if [ "$2" != "$3" ]; then
    fail "$1: expected '$2', got '$3'"
  fi
}

PREFIX=$WORK/prefix
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log"

echo "== the installed files"
(cd "$PREFIX" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort) >"$WORK/files.txt"
if ! diff -u "$SOURCE/tests/install/installed-files.txt" "$WORK/files.txt"; then
  fail "the installed files differ from tests/install/installed-files.txt"
fi
for program in kelmara kelmara-gui kelmara-study; do
  [ -x "$PREFIX/bin/$program" ] || fail "bin/$program is not executable"
done
DOC=$PREFIX/share/doc/kelmara
[ "$(head -c 5 "$DOC/manual.pdf")" = "%PDF-" ] || fail "manual.pdf is no PDF file"
cmp -s "$SOURCE/examples/example.txt" "$DOC/examples/example.txt" || fail "examples/example.txt differs"

echo "== the versions"
version=$("$BUILD/bin/kelmara" --version)
check_eq "kelmara --version" "$version" "$("$PREFIX/bin/kelmara" --version)"
version=${version#kelmara }
check_eq "kelmara-study --version" "kelmara-study $version" "$("$PREFIX/bin/kelmara-study" --version)"
check_eq "kelmara-gui --version" "kelmara-gui $version" \
  "$(QT_QPA_PLATFORM=offscreen "$PREFIX/bin/kelmara-gui" --version 2>/dev/null)"

echo "== the installed engine on the example data"
# The same run with the build's engine: an installed engine computes the same.
for engine in installed built; do
  mkdir "$WORK/run-$engine"
done
example=(-Dl -Fexample.txt -N150 -A2 -L10 -K3 -I200 -r1 -c2 -s42 "-i$DOC/examples")
if ! (cd "$WORK" && "$PREFIX/bin/kelmara" "${example[@]}" -orun-installed >run-installed.out); then
  fail "the installed engine failed on the example data"
fi
grep -q "^This run takes .* seconds to complete on this computer\.$" "$WORK/run-installed.out" ||
  fail "no timing line from the installed engine"
(cd "$WORK" && "$BUILD/bin/kelmara" "${example[@]}" -orun-built >/dev/null)
for suffix in TR.txt AL.txt AP.png LH.png Run.txt; do
  [ -s "$WORK/run-installed/example.txt$suffix" ] || fail "the installed engine wrote no example.txt$suffix"
done
for suffix in TR.txt AL.txt AP.png LH.png; do
  cmp -s "$WORK/run-installed/example.txt$suffix" "$WORK/run-built/example.txt$suffix" ||
    fail "example.txt$suffix of the installed engine differs from the build's"
done

echo "== the installed shell with a project file"
PROJECT=$WORK/project
mkdir "$PROJECT"
cp "$SOURCE/examples/example.txt" "$PROJECT/"
cat >"$PROJECT/study.kpj" <<'KPJ'
[General]
projectSignature=KELMARA GUI Project

[projectInfo]
data=example.txt

[dataInfo]
N=150
A=2
L=10
M=-9

[dataFormat]
R=1
C=2

[runInfo]
i=0

[runs]
size=0
KPJ

# Starts the shell of prefix $1 in folder $2 with arguments $3...; its report
# lands in $WORK/report.txt. No engine on the search path: the shell must
# find the one installed beside it.
start_shell() {
  local prefix=$1 folder=$2
  shift 2
  rm -f "$WORK/report.txt"
  (cd "$folder" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen PATH=/usr/bin:/bin \
    HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK/runtime" \
    KELMARA_GUI_REPORT="$WORK/report.txt" timeout 120 "$prefix/bin/kelmara-gui" "$@" \
    >"$WORK/shell.out" 2>&1) || fail "kelmara-gui $* ended with $? ($(cat "$WORK/shell.out"))"
}
report() { # the value of key $1 in the shell's report
  sed -n "s/^$1 = //p" "$WORK/report.txt"
}
mkdir -p "$WORK/home" "$WORK/config" "$WORK/runtime"
chmod 700 "$WORK/runtime"

start_shell "$PREFIX" "$WORK" "$PROJECT/study.kpj"
check_eq "the open project" "$PROJECT/study.kpj" "$(report project)"
check_eq "the reference manual" "$PREFIX/share/doc/kelmara/manual.pdf" "$(report manual)"
check_eq "the engine" "$PREFIX/bin/kelmara" "$(report engine)"
check_eq "the shell's version" "$version" "$(report version)"
[ ! -e "$PROJECT/study.kpj.open.lock" ] || fail "the project's lock stayed after the shell ended"
grep -q "study.kpj" "$WORK/config/Orvanti/KELMARA GUI.conf" || fail "the project is not in the recent list"

echo "== the installed tree moved elsewhere, a project named relative to the current folder"
MOVED=$WORK/elsewhere/kelmara
mkdir -p "$WORK/elsewhere"
mv "$PREFIX" "$MOVED"
start_shell "$MOVED" "$PROJECT" study.kpj
check_eq "the open project" "$PROJECT/study.kpj" "$(report project)"
check_eq "the reference manual" "$MOVED/share/doc/kelmara/manual.pdf" "$(report manual)"
check_eq "the engine" "$MOVED/bin/kelmara" "$(report engine)"

echo "== the manual beside the shell first, then none"
cp "$MOVED/share/doc/kelmara/manual.pdf" "$MOVED/bin/manual.pdf"
start_shell "$MOVED" "$WORK"
check_eq "no project" "" "$(report project)"
check_eq "the reference manual" "$MOVED/bin/manual.pdf" "$(report manual)"
rm "$MOVED/bin/manual.pdf" "$MOVED/share/doc/kelmara/manual.pdf"
start_shell "$MOVED" "$WORK" "$PROJECT/study.kpj"
check_eq "the missing manual" "" "$(report manual)"
check_eq "the open project" "$PROJECT/study.kpj" "$(report project)"
mv "$MOVED" "$PREFIX"
cp "$BUILD/bin/manual.pdf" "$DOC/manual.pdf"

echo "== desktop entry and AppStream metadata"
desktop=("$PREFIX"/share/applications/*.desktop)
if ! out=$(desktop-file-validate "${desktop[@]}" 2>&1) || [ -n "$out" ]; then
  fail "desktop-file-validate: $out"
fi
if ! out=$(appstreamcli validate --no-net --pedantic "$PREFIX"/share/metainfo/*.metainfo.xml 2>&1); then
  fail "appstreamcli validate: $out"
fi
if ! out=$(appstreamcli validate-tree --no-net "$PREFIX" 2>&1); then
  fail "appstreamcli validate-tree: $out"
fi
desktop_id=$(basename "${desktop[0]}")
grep -q "<launchable type=\"desktop-id\">$desktop_id</launchable>" "$PREFIX"/share/metainfo/*.metainfo.xml ||
  fail "the AppStream metadata does not launch $desktop_id"
grep -qx "Icon=kelmara" "${desktop[0]}" || fail "the desktop entry names another icon"

echo "== the MIME type of project files, as a desktop sees it"
# What a package manager's triggers do after an installation: the MIME
# database and the index of which desktop entries open which types.
update-mime-database "$PREFIX/share/mime" >/dev/null
update-desktop-database "$PREFIX/share/applications"
mime_type() { # of file $1, through the installed MIME database
  XDG_DATA_HOME="$WORK/data-home" XDG_DATA_DIRS="$PREFIX/share:/usr/share" GIO_USE_VFS=local \
    gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
}
check_eq "the type of a .kpj file" "application/x-kelmara-project" "$(mime_type "$PROJECT/study.kpj")"
cp "$PROJECT/study.kpj" "$WORK/study-copy"
check_eq "the type of a project file without .kpj" "application/x-kelmara-project" "$(mime_type "$WORK/study-copy")"
check_eq "the type of the data file" "text/plain" "$(mime_type "$PROJECT/example.txt")"
# The entry's TryExec needs the shell on the search path, as it is once installed.
handlers=$(PATH="$PREFIX/bin:$PATH" XDG_DATA_HOME="$WORK/data-home" XDG_DATA_DIRS="$PREFIX/share:/usr/share" \
  XDG_CONFIG_HOME="$WORK/config" gio mime application/x-kelmara-project 2>&1 || true)
grep -q "^Default application for .*: $desktop_id$" <<<"$handlers" ||
  fail "the shell does not open project files: $handlers"

echo "== the manual pages"
for page in kelmara kelmara-gui kelmara-study; do
  file=$PREFIX/share/man/man1/$page.1
  grep -q "@[A-Z_]*@" "$file" && fail "$page.1 has an unreplaced @VARIABLE@"
  grep -q "^\.TH .* \"kelmara $version\"" "$file" || fail "$page.1 does not name version $version"
  out=$(groff -ww -z -man -Tutf8 "$file" 2>&1) || fail "groff failed on $page.1"
  [ -z "$out" ] || fail "groff warns on $page.1: $out"
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null) ||
    fail "man failed on $page.1"
  [ -z "$out" ] || fail "man warns on $page.1: $out"
done
# Every option letter the engine's help names has its entry in kelmara.1.
for letter in $("$PREFIX/bin/kelmara" --help | sed -n 's/^-\([A-Za-z]\)\1: .*/\1/p'); do
  grep -q "^\.BI \\\\-$letter " "$PREFIX/share/man/man1/kelmara.1" || fail "kelmara.1 does not describe -$letter"
done
for option in a m; do
  grep -q "^\.BI \\\\-$option " "$PREFIX/share/man/man1/kelmara.1" || fail "kelmara.1 does not describe -$option"
done
grep -q '^\.B \\-\\-help$' "$PREFIX/share/man/man1/kelmara.1" || fail "kelmara.1 does not describe --help"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed checks"
  exit 1
fi
echo "the installation is complete and works"
