# Every fuzz target and the libraries it needs, in one list: fuzz/ builds them
# for libFuzzer, tests/fuzz_replay as plain programs that replay the committed
# corpora in every test run. A target whose source or libraries do not exist
# yet is skipped.
set(KESTROVA_FUZZ_TARGETS
  "fuzz_json kestrova_data_boundary"
  "fuzz_rtf kestrova_rtf_codec"
  "fuzz_html kestrova_document_formats"
  "fuzz_kdoc kestrova_document_formats"
  "fuzz_manifest kestrova_updates"
  "fuzz_version kestrova_updates"
  "fuzz_ooxml kestrova_ooxml_preflight"
  "fuzz_xml_halves kestrova_ooxml_preflight"
  "fuzz_odt kestrova_compatibility"
  "fuzz_formula kestrova_sheets_model"
  "fuzz_backup kestrova_backup_integrity"
  "fuzz_docx kestrova_ooxml"
  "fuzz_xlsx kestrova_ooxml"
  "fuzz_csv kestrova_ooxml"
  "fuzz_pptx kestrova_ooxml"
  "fuzz_kdeck kestrova_slides_model"
  "fuzz_kdraw kestrova_draw_model")

# Calls FUNCTION(NAME SOURCE LIBRARIES...) for each target that can be built.
function(kestrova_each_fuzz_target function)
  foreach(entry IN LISTS KESTROVA_FUZZ_TARGETS)
    string(REPLACE " " ";" entry "${entry}")
    list(POP_FRONT entry name)
    set(source "${PROJECT_SOURCE_DIR}/fuzz/${name}.cpp")
    if(NOT EXISTS "${source}")
      continue()
    endif()
    set(ready TRUE)
    foreach(lib IN LISTS entry)
      if(NOT TARGET ${lib})
        set(ready FALSE)
      endif()
    endforeach()
    if(ready)
      cmake_language(CALL ${function} ${name} ${source} ${entry})
    endif()
  endforeach()
endfunction()
