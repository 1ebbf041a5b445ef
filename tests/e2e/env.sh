# Read by bash before every end-to-end script (BASH_ENV): a script that ends
# with an error without saying why (a command failing under `set -e`) names
# the last command that failed and its line, so that a failure in a loaded
# run can be read from the test's output alone.
set -E
trap 'qm_e2e_failed="line $LINENO: $BASH_COMMAND"' ERR
trap 'qm_e2e_rc=$?; [ "$qm_e2e_rc" = 0 ] || echo "e2e: $(basename "$0") ended with $qm_e2e_rc; last failed command at ${qm_e2e_failed:-none}" >&2' EXIT
