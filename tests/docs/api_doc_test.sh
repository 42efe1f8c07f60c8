#!/usr/bin/env bash
# docs/api.md documents every route of the server's API, each with a curl example, and no route the
# server does not have. The routes are read from the API's route table.
#   api_doc_test.sh SOURCE_DIR
set -euo pipefail
root=$1
table="$root/server/api/api.cpp" doc="$root/docs/api.md"
fail() { echo "FAIL: $*" >&2; exit 1; }

# Entries such as {"/api/settings", "PUT", &Impl::put_settings}, as "PUT /api/settings".
routes=$(grep -oE '\{"/api/[^"]*", *"[A-Z]+"' "$table" | sed -E 's/\{"([^"]*)", *"([A-Z]+)"/\2 \1/' | sort -u)
[ -n "$routes" ] || fail "no routes found in $table: has the route table moved?"
documented=$(sed -n 's/^## \([A-Z]* \/api\/[^ ]*\)$/\1/p' "$doc" | sort -u)

missing=$(comm -23 <(echo "$routes") <(echo "$documented"))
[ -z "$missing" ] || fail "routes the server knows that docs/api.md does not document:"$'\n'"$missing"
stale=$(comm -13 <(echo "$routes") <(echo "$documented"))
[ -z "$stale" ] || fail "routes docs/api.md documents that the server does not know:"$'\n'"$stale"

# Each route's section, up to the next heading, holds a curl command (continued lines joined) for
# its path.
while read -r method path; do
  awk -v heading="## $method $path" -v path="$path" '
    $0 == heading { inside = 1; next }
    inside && /^## / { exit }
    inside && (command != "" || /^curl /) {
      command = command $0
      if (sub(/\\$/, "", command)) next
      if (index(command " ", "$B" path " ")) found = 1
      command = ""
    }
    END { exit !found }' "$doc" || fail "no curl example for $method $path"
done <<<"$routes"
echo "ok: $(wc -l <<<"$routes") routes documented"
