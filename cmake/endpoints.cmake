# Build-time settings the program has no options for: endpoint locations and public keys.
# Each is a cache variable, so a test build can point it at a local fake.
set(TOVALO_APP_IDENTIFIER "app.tovalo.bridge" CACHE STRING "Application identifier (17 characters)")
set(TOVALO_UPDATE_ENDPOINT "https://github.com/tovalo-app/tovalo/releases/latest/download/latest.json"
    CACHE STRING "Release manifest location")
set(TOVALO_UPDATE_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDFFQTczNzcyM0JBMEY2MEUKUldRTzlxQTdjamVuSHR6WnU2QWt3UFpTenJldDh1Mm8zREY5SFpUUDZ0NWxaNnlLRXRHK2tUSnAK"
    CACHE STRING "minisign public key of the update packages (base64 of the key file)")
# The version the program reports and compares offered releases with; a test build of an update
# sets a later one.
set(TOVALO_VERSION "${PROJECT_VERSION}" CACHE STRING "The program's version")
configure_file(${CMAKE_CURRENT_LIST_DIR}/endpoints.hpp.in ${CMAKE_BINARY_DIR}/generated/endpoints.hpp @ONLY)
