# Comparing the trials a session recorded with their renders, for the
# end-to-end scripts (sourced; $check is capture_check, $out the folder the
# reports go to).

# run_trial N CAPTURE REFERENCE START STOP END ONSET_LIMIT_MS: compares one
# trial's stretch of the capture with its reference render, prints the
# report indented, and returns capture_check's status. Sets trial_onset and
# trial_stop to the latencies measured, in ms ("" when the report has none).
run_trial() {
  local report="$out/trial$1.txt" status
  "$check" "$2" "$3" "$4" "$5" "$6" --max-latency-ms "$7" >"$report"
  status=$?
  sed 's/^/  /' "$report"
  trial_onset=; trial_stop=
  if [[ "$(grep '^figures:' "$report")" =~ onset_ms=([0-9.]+)\ stop_ms=([0-9.]+) ]]; then
    trial_onset=${BASH_REMATCH[1]}; trial_stop=${BASH_REMATCH[2]}
  fi
  return "$status"
}
