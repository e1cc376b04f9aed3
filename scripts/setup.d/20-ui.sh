# The pages' build tools and the page-test driver, from ui/package-lock.json.
root="$1"
# shellcheck source=lib.sh.inc
. "$root/scripts/setup.d/lib.sh.inc"
[ -f "$root/ui/package-lock.json" ] && npm_install_locked "$root/ui"
true
