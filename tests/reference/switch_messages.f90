! Console lines of the switch services as a Fortran list-directed WRITE
! prints them; the expected texts of tests/kernel/switch_services_test.cpp
! and variable_branches_test.cpp come from its output, committed as
! tests/fixtures/kernel/switch_messages.txt.
! Build and run: gfortran switch_messages.f90 -o m && ./m > ../fixtures/kernel/switch_messages.txt
program switch_messages
  write(*,*) 'OFF resistance of switch must be larger than ON res.'
  write(*,*) 'OFF resistance of switch must be > ', 1.0d0/1.0d-3
  write(*,*) 'Arrester: Repeat Switching:', 1, 1, 4.625d0
  write(*,*) 'Arrester: Excess Switching:', 1, 1, 4.625d0
  write(*,*) 'PESwitch: Reached 10 (max) interp./step.', 3
  write(*,*) 'Harmonic registry full:', 10000, 'entries in use'
  write(*,*) 'ON resistance of switch must be a finite number'
  write(*,*) 'OFF resistance of switch must be a finite number'
end program
