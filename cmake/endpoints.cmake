# Build-time settings the program has no options for: endpoint locations and public keys.
# Each is a cache variable, so a test build can point it at a local fake.
set(TOVALO_APP_IDENTIFIER "app.tovalo.bridge" CACHE STRING "Application identifier (17 characters)")
set(TOVALO_UPDATE_ENDPOINT "https://github.com/tovalo-app/tovalo/releases/latest/download/latest.json"
    CACHE STRING "Release manifest location")
set(TOVALO_UPDATE_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDFFQTczNzcyM0JBMEY2MEUKUldRTzlxQTdjamVuSHR6WnU2QWt3UFpTenJldDh1Mm8zREY5SFpUUDZ0NWxaNnlLRXRHK2tUSnAK"
    CACHE STRING "minisign public key of the update packages (base64 of the key file)")

# Online accounts: one origin each ("scheme://host[:port]", no path). http is accepted only for
# a loopback host, so a test or trial build can point them at local fakes.
set(TOVALO_GOOGLE_ACCOUNTS_ORIGIN "https://accounts.google.com" CACHE STRING
    "Google consent page origin")
set(TOVALO_GOOGLE_OAUTH_ORIGIN "https://oauth2.googleapis.com" CACHE STRING
    "Google token and revoke origin")
set(TOVALO_GOOGLE_API_ORIGIN "https://www.googleapis.com" CACHE STRING
    "Google API origin (Calendar)")
# The built-in Google OAuth client (desktop type). Left empty in the repository; a release
# build passes its own. The user's own client in the settings takes precedence.
set(TOVALO_GOOGLE_CLIENT_ID "" CACHE STRING "Built-in Google OAuth client id")
set(TOVALO_GOOGLE_CLIENT_SECRET "" CACHE STRING "Built-in Google OAuth client secret")
# OpenAI: the sign-in host (authorize, token, key set; also the ID tokens' issuer) and the API
# host (questions and models, the "/v1" base).
set(TOVALO_OPENAI_AUTH_ORIGIN "https://auth.openai.com" CACHE STRING "OpenAI sign-in origin")
set(TOVALO_OPENAI_API_ORIGIN "https://api.openai.com" CACHE STRING "OpenAI API origin")
# ChatGPT's web app, where the usage page lives.
set(TOVALO_CHATGPT_WEB_ORIGIN "https://chatgpt.com" CACHE STRING "ChatGPT web origin")
foreach(origin TOVALO_GOOGLE_ACCOUNTS_ORIGIN TOVALO_GOOGLE_OAUTH_ORIGIN TOVALO_GOOGLE_API_ORIGIN
        TOVALO_OPENAI_AUTH_ORIGIN TOVALO_OPENAI_API_ORIGIN TOVALO_CHATGPT_WEB_ORIGIN)
  set(value "${${origin}}")
  if(value MATCHES "^https://[^/?#@]+$")
  elseif(value MATCHES "^http://(127\\.0\\.0\\.1|localhost|\\[::1\\])(:[0-9]+)?$")
  else()
    message(FATAL_ERROR "${origin} must be https://host[:port], or http:// with a loopback host: '${value}'")
  endif()
endforeach()

# The version the program reports and compares offered releases with; a test build of an update
# sets a later one. Left empty it follows the project's, so a build folder never keeps an old one.
set(TOVALO_VERSION "" CACHE STRING "The program's version (empty: the project's)")
if(TOVALO_VERSION STREQUAL "")
  set(TOVALO_VERSION "${PROJECT_VERSION}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/endpoints.hpp.in ${CMAKE_BINARY_DIR}/generated/endpoints.hpp @ONLY)
