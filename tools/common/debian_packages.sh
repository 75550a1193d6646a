# Sourced by the scripts that install what a tool needs from Debian.
#
#   install_debian_packages HINT PACKAGE...
#
# installs the packages not installed yet, as root or through sudo, trying
# again after "apt-get update"; HINT says what to install where there is no
# apt-get. Sets `missing` to the packages it had to install and `sudo` to the
# words that run a command as root, for a caller's own steps around it.
install_debian_packages() {
  local hint=$1 p
  shift
  missing=()
  for p in "$@"; do
    dpkg -s "$p" > /dev/null 2>&1 || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "already installed: $*"
    return 0
  fi
  if ! command -v apt-get > /dev/null; then
    echo "cannot install ${missing[*]}: no apt-get here; $hint" >&2
    return 1
  fi
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo > /dev/null; then sudo=(sudo); else
      echo "cannot install ${missing[*]}: not root and no sudo; as root run: apt-get install -y ${missing[*]}" >&2
      return 1
    fi
  fi
  if declare -F before_apt_install > /dev/null; then before_apt_install || return 1; fi
  export DEBIAN_FRONTEND=noninteractive
  local install=(apt-get install -y --no-install-recommends "${missing[@]}")
  if ! "${sudo[@]}" "${install[@]}"; then
    echo "apt-get could not install ${missing[*]}; trying again after apt-get update" >&2
    if ! { "${sudo[@]}" apt-get update && "${sudo[@]}" "${install[@]}"; }; then
      echo "cannot install ${missing[*]}: see apt-get's messages above" >&2
      return 1
    fi
  fi
  echo "installed: ${missing[*]}"
}
