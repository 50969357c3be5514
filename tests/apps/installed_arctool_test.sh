#!/usr/bin/env bash
# The installed arctool: its conventions, its man page and its completion, from a prefix of its own;
# and the manifest of that install lists everything it put in bin/ and lib/
set -euo pipefail
cmake=$1 build=$2 work=$3
# Two test runs of one build at once (two ctest side by side) would share the build's
# install_manifest.txt and this work folder: one install and its use at a time, across processes.
exec 9>"$build/.arckit-install.lock"
flock 9
prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work/files"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"
tool=$prefix/bin/arctool

fail() { echo "$*" >&2; exit 1; }
"$tool" --help | grep -q '^Usage:' || fail "--help printed no usage on standard output"
"$tool" --version --verbose | grep -q "^UNLHA32.DLL 1.00 $prefix/" || fail "--version --verbose names no installed DLL"
! "$tool" --version | grep -q DLL || fail "--version alone loads and lists the DLLs"
[ -f "$prefix/share/man/man1/arctool.1" ] || fail "the man page is not installed"
[ -f "$prefix/share/bash-completion/completions/arctool" ] || fail "the completion is not installed"
bash -c "source '$prefix/share/bash-completion/completions/arctool'; COMP_WORDS=(arctool te); COMP_CWORD=1; _arctool; [ \"\${COMPREPLY[*]}\" = 'test' ]" ||
  fail "the completion does not complete commands"
# In a plain shell (no extglob): archives for the archive, files and folders for add.
mkdir -p "$work/comp/folder" && touch "$work/comp/a.zip" "$work/comp/b.txt"
complete_in_plain_shell() {
  (cd "$work/comp" && bash --norc --noprofile -c "shopt -u extglob; source '$prefix/share/bash-completion/completions/arctool'
    COMP_WORDS=($1 ''); COMP_CWORD=\${#COMP_WORDS[@]}; COMP_CWORD=\$((COMP_CWORD - 1)); _arctool
    printf '%s\n' \"\${COMPREPLY[@]}\" | sort | tr '\n' ' '")
}
[ "$(complete_in_plain_shell 'arctool list')" = "a.zip folder " ] || fail "archive names: $(complete_in_plain_shell 'arctool list')"
[ "$(complete_in_plain_shell 'arctool add x.zip')" = "a.zip b.txt folder " ] || fail "add offers no files: $(complete_in_plain_shell 'arctool add x.zip')"

printf 'hello\n' >"$work/files/hello.txt"
cd "$work"
"$tool" -q add a.lzh -C files hello.txt
[ "$("$tool" test a.lzh)" = "a.lzh: OK" ] || fail "test of a good archive"
mkdir out && cd out && "$tool" extract ../a.lzh && [ "$(cat hello.txt)" = hello ] || fail "extract into the current folder"
set +e
msg=$("$tool" list "$work/nonexist.lzh" 2>&1); status=$?
set -e
[ $status -eq 1 ] && [ "$msg" = "arctool: $work/nonexist.lzh: No such file or directory" ] || fail "missing archive: $status $msg"

# Everything installed is in the manifest, the self-extractor stub's names in bin/ (symlinks) too,
# so that removing what the manifest lists leaves no file behind.
manifest=$build/install_manifest.txt
for name in sfx16.dat sfx32gui.dat kmtarsef.exe; do
  [ -L "$prefix/bin/$name" ] && [ -e "$prefix/bin/$name" ] || fail "bin/$name is no working link to the stub"
  grep -qxF "$prefix/bin/$name" "$manifest" || fail "bin/$name is not in $manifest"
done
xargs -d '\n' rm -f <"$manifest"
left=$(find "$prefix/bin" "$prefix/lib" -not -type d)
[ -z "$left" ] || fail "left after removing the manifest's files: $left"
echo "installed arctool: conventions, man page, completion, manifest"
