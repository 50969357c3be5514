# Sourced by the benchmark scripts: installs a peer tool from Debian's packages when it is missing.
export DEBIAN_FRONTEND=noninteractive

need() {  # command, Debian package
  command -v "$1" >/dev/null && return
  { apt-get install -y -qq "$2" >/dev/null 2>&1 || { apt-get update -qq >/dev/null && apt-get install -y -qq "$2" >/dev/null; }; } ||
    { echo "cannot install $2" >&2; exit 1; }
}
