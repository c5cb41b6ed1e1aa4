# Writes the merchant seeds JSON into a C++ source file as one raw string.
file(READ ${IN} content)
file(WRITE ${OUT} "// Generated from service/data/merchant-seeds.json; do not edit.\n"
  "namespace ostrel::ai { extern const char* const kMerchantSeedsJson; "
  "const char* const kMerchantSeedsJson = R\"seeds(${content})seeds\"; }\n")
