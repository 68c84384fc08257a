# qjx_program(NAME FLOW sources...): a program's flow as a library (for
# its two mains and the tests), the hardware program NAME on the kernel's
# port (main.cpp) and its twin NAME-sim on the simulated device
# (main_sim.cpp), both installed.
function(qjx_program name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "FLOW")
  add_library(${name}_flow STATIC ${ARG_FLOW})
  target_include_directories(${name}_flow PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name}_flow PUBLIC devlink console_core)

  add_executable(${name} main.cpp)
  target_link_libraries(${name} PRIVATE ${name}_flow console portio_parport)

  add_executable(${name}-sim main_sim.cpp)
  target_link_libraries(${name}-sim PRIVATE ${name}_flow console portio_sim)

  install(TARGETS ${name} ${name}-sim)
endfunction()
