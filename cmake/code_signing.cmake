# Signing of the shipped programs right after each link, so that everything made from them
# afterwards (the installer's file table, the packages) sees the files as shipped: our
# signature block, then an Authenticode signature when a code-signing certificate is given.
set(VPUTOOL "" CACHE FILEPATH "The maker's tool (host build) that signs the shipped programs")
set(VPU_PRIVATE_KEY "" CACHE FILEPATH "DSA private key (PEM) of the programs' signature block")
set(CODESIGN_CERT "" CACHE FILEPATH "Authenticode certificate (PEM)")
set(CODESIGN_KEY "" CACHE FILEPATH "Private key (PEM) of the Authenticode certificate")

function(sign_program target)
  if(NOT VPUTOOL OR NOT VPU_PRIVATE_KEY)
    return()
  endif()
  set(authenticode)
  if(CODESIGN_CERT AND CODESIGN_KEY)
    set(authenticode --cert ${CODESIGN_CERT} --cert-key ${CODESIGN_KEY})
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${VPUTOOL} sign-program --key ${VPU_PRIVATE_KEY} ${authenticode} $<TARGET_FILE:${target}>
    COMMENT "Signing $<TARGET_FILE_NAME:${target}>" VERBATIM)
endfunction()
