#!/bin/sh
# Stands in for the desktop's browser opener in the sign-in tests. Like a
# real opener it returns at once and lets the "browser" (curl) work in the
# background. OPENER_MODE picks what the browser does:
#   follow        asks the callback for an icon first (which must not end
#                 the sign-in), then follows the authorisation URL to it
#   forge-state   calls the callback with a state of its own
#   server-error  calls the callback with the server's error
#   bad-code      calls the callback with a code the server never issued
url="$1"
printf '%s\n' "$url" >> "$OPENER_LOG"
state=$(printf '%s' "$url" | sed -n 's/.*[?&]state=\([^&]*\).*/\1/p')
case "$OPENER_MODE" in
  follow) target="$url" ;;
  forge-state) target="$OPENER_CALLBACK?state=forged&code=x" ;;
  server-error) target="$OPENER_CALLBACK?state=$state&error=access_denied&error_description=the+user+said+no" ;;
  bad-code) target="$OPENER_CALLBACK?state=$state&code=never-issued" ;;
esac
# One redirect: from the authorisation endpoint to the callback, whose own
# redirect to the success page is not followed.
(
  sleep 0.2
  if [ "$OPENER_MODE" = follow ]; then curl -s -o /dev/null "$OPENER_CALLBACK/favicon.ico"; fi
  curl -s -o /dev/null --max-redirs 1 -L "$target"
) >/dev/null 2>&1 &
exit 0
