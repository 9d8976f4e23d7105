# brisel_codesign(<target> IDENTIFIER <id> TEAM <team>
#                 [CHAIN developer-id|mac-app-store] [ENTITLEMENT <key> <value>])
#
# Signs an executable target after it is linked: writes its signature, a
# property list with the signing identifier, the team identifier and the
# certificate fields of its chain, into the ELF section "__codesign". The
# helper reads that section from a connecting client's executable.
#
#   developer-id   leaf: extension 1.2.840.113635.100.6.1.13, subject OU = team;
#                  intermediate: extension 1.2.840.113635.100.6.2.6; root
#   mac-app-store  leaf: extension 1.2.840.113635.100.6.1.9, subject OU = team;
#                  intermediate; root

function(brisel_codesign target)
  cmake_parse_arguments(PARSE_ARGV 1 SIGN "" "IDENTIFIER;TEAM;CHAIN" "ENTITLEMENT")
  if(NOT SIGN_IDENTIFIER OR NOT SIGN_TEAM)
    message(FATAL_ERROR "brisel_codesign(${target}): IDENTIFIER and TEAM are required")
  endif()
  if(NOT SIGN_CHAIN)
    set(SIGN_CHAIN developer-id)
  endif()
  if(SIGN_CHAIN STREQUAL "developer-id")
    set(leaf_extension "1.2.840.113635.100.6.1.13")
    set(intermediate_extensions "\t\t\t\t<string>1.2.840.113635.100.6.2.6</string>\n")
  elseif(SIGN_CHAIN STREQUAL "mac-app-store")
    set(leaf_extension "1.2.840.113635.100.6.1.9")
    set(intermediate_extensions "")
  else()
    message(FATAL_ERROR "brisel_codesign(${target}): unknown CHAIN ${SIGN_CHAIN}")
  endif()

  set(entitlements "")
  list(LENGTH SIGN_ENTITLEMENT entitlement_count)
  if(entitlement_count EQUAL 2)
    list(GET SIGN_ENTITLEMENT 0 key)
    list(GET SIGN_ENTITLEMENT 1 value)
    set(entitlements "\t<key>Entitlements</key>\n\t<dict>\n\t\t<key>${key}</key>\n\t\t<string>${value}</string>\n\t</dict>\n")
  elseif(NOT entitlement_count EQUAL 0)
    message(FATAL_ERROR "brisel_codesign(${target}): ENTITLEMENT takes a key and a value")
  endif()

  set(signature "${CMAKE_CURRENT_BINARY_DIR}/${target}.codesign.plist")
  file(WRITE "${signature}"
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">
<plist version=\"1.0\">
<dict>
\t<key>Identifier</key>
\t<string>${SIGN_IDENTIFIER}</string>
\t<key>TeamIdentifier</key>
\t<string>${SIGN_TEAM}</string>
\t<key>Certificates</key>
\t<array>
\t\t<dict>
\t\t\t<key>Extensions</key>
\t\t\t<array>
\t\t\t\t<string>${leaf_extension}</string>
\t\t\t</array>
\t\t\t<key>Subject</key>
\t\t\t<dict>
\t\t\t\t<key>OU</key>
\t\t\t\t<string>${SIGN_TEAM}</string>
\t\t\t</dict>
\t\t</dict>
\t\t<dict>
\t\t\t<key>Extensions</key>
\t\t\t<array>
${intermediate_extensions}\t\t\t</array>
\t\t</dict>
\t\t<dict>
\t\t\t<key>Extensions</key>
\t\t\t<array/>
\t\t</dict>
\t</array>
${entitlements}</dict>
</plist>
")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_OBJCOPY}" --add-section "__codesign=${signature}"
            --set-section-flags __codesign=contents,readonly "$<TARGET_FILE:${target}>"
    COMMENT "Signing ${target} as ${SIGN_IDENTIFIER} (${SIGN_TEAM})"
    VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${signature}")
endfunction()
