! The formatted records of the dimension and parameter sections as the
! Fortran runtime writes them: the NDCHECK shortfall report, the WRDIM table
! and four WRITEPARM sections. The expected texts of
! tests/input/dimension_reader_test.cpp and parameters_test.cpp come from its
! output (written by dimension_parameter_formats.sh).
program dimension_parameter_formats
  implicit none
  integer :: nd(70), nda(70), k, g
  character(len=22) :: key
  character(len=14), parameter :: keys(54) = [character(len=14) :: &
    'NODES', 'SUBSYS', 'WINDINGS', 'TRAFOS', 'SUBSYSPAGE', 'UMEC', 'BRANCHES', 'SPARSITY', &
    'STOR', 'VARS', 'CONS', 'PGBS', 'CX', 'CXMAP', 'NNODES', 'NPAGES', 'STOL', 'STOI', 'STOF', &
    'STOC', 'STORL', 'STORI', 'STORF', 'STORC', 'TX', 'TXRX', 'RTCL', 'RTCI', 'RTCF', 'RTCC', &
    'MAXMODES', 'TLINES', 'MAXPOLES', 'TRAVWAVES', 'TRANSFORMS', 'TRANSPOLES', 'ATTPOLES', &
    'SURGEPOLES', 'NUMMODES', &
    'TLINES-PH', 'NUMMODES-PH', 'MAXMODES-PH', 'TRAVWAVES-PH', 'PROP-PH', 'HSERC-PH', &
    'YCSERC-PH', 'XHK-PH', 'MAXPOLES-PH', &
    'TLINES-MFDTD', 'NUMMODES-MFDTD', 'MAXMODES-MFDTD', 'MAXPOLES-MFDTD', 'MAXINC-MFDTD', &
    'TLINES-TOTAL']
  integer, parameter :: nums(54) = [1, 2, 3, 4, 7, 9, 15, 19, &
    10, 11, 12, 13, 16, 17, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 37, 38, 61, 62, 63, 64, &
    5, 6, 8, 31, 32, 33, 34, 35, 36, &
    41, 42, 43, 44, 45, 46, 47, 48, 49, &
    53, 54, 55, 56, 57, 58]
  integer, parameter :: group_end(5) = [8, 30, 39, 48, 54]
  character(len=46), parameter :: comments(5) = [character(len=46) :: &
    ' ! ELECTRICAL SYSTEM DIMENSIONS', ' ! CONTROL/SIGNALS DIMENSIONS', &
    ' ! BERGERON AND MODAL FRE-DEP TLINE DIMENSIONS', ' ! PHASE DOMAIN FRE-DEP TLINE DIMENSIONS', &
    ' ! MFDTD TLINE DIMENSIONS']

  ! NDCHECK: nodes 12 of 10, STOR 123456 of 10010 (too wide for I5), TXRX 5 of 1.
  open (10, file='ndcheck_report.txt', status='replace')
  write (10, *) 'ERROR: Insufficient # of nodes (ND1):'
  write (10, '(" Required:",I5,";   Available:",I5)') 12, 10
  write (10, *) 'ERROR: Insufficient STOR array size (ND10):'
  write (10, '(" Required:",I5,";   Available:",I5)') 123456, 10010
  write (10, *) 'ERROR: Insufficient wireless'
  write (10, *) '       transmitters and receivers (ND38):'
  write (10, '(" Required:",I5,";   Available:",I5)') 5, 1
  write (10, *) '^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^'
  write (10, *) 'NDCHECK: Report this problem. '
  close (10)

  ! WRDIM: every dimension k used 7k - 3 and allocated 1000k more; NODES 12
  ! of 20 with its sparsity 67, and an allocated STOR too wide for I8.
  do k = 1, 70
    nd(k) = 7*k - 3
    nda(k) = nd(k) + 1000*k
  end do
  nd(1) = 12
  nda(1) = 20
  nd(19) = 67
  nda(10) = 123456789
  open (11, file='wrdim_table.txt', status='replace')
  write (11, '(A)') ''
  write (11, '(A)') ' DIMENSIONS:                Used       Available'
  k = 1
  do g = 1, 5
    write (11, '(A)') trim(comments(g))
    do while (k <= group_end(g))
      key = keys(k)
      write (11, '(1X,A22,"=",I8,8X,I8)') key, nd(nums(k)), nda(nums(k))
      k = k + 1
    end do
  end do
  write (11, '(A)') ' '
  close (11)

  open (12, file='writeparm_sections.txt', status='replace')
  call section(12, 'Breaker test case', 4.4d0, 50d-6, 250d-6, 0d0, 0, 2d0, -2d0, &
               3, 0.001d0, 1d-8, 'TRAPEZOIDAL', 'YES', 'YES', 'YES', 'YES', 'NO')
  call section(12, 'A title of sixty characters that WRITEPARM cuts to fifty...', 4.4d0, &
               2.5d-5, 1d-3, 0.1234d0, 4936, 1.5d3, -1d20, &
               2, 0.05d0, 0.5d0, 'ROOTMATCHING_1', 'NO', 'NO', 'YES', 'NO', 'YES')
  call section(12, 'No subsystems', 4.4d0, 1d-6, 1d-6, 123456.5d0, 123456789, 0.09d0, -1d16, &
               0, 0d0, 0d0, '', '', '', '', '', 'NO')
  call section(12, 'Ground short', 4.4d0, 1d-4, 1d-4, 1d-7, 1, 2d0, -2d0, &
               1, 0.001d0, 1d-5, 'TRAPEZOIDAL', 'YES', 'YES', 'YES', 'YES', 'NO')
  close (12)

contains

  subroutine section(u, title, version, delt, print_step, time, istep, pmax, pmin, &
                     nsubsys, chatlevel, short, solution, detect, remove, interp, extrap, subsysdim)
    integer, intent(in) :: u, istep, nsubsys
    character(len=*), intent(in) :: title, solution, detect, remove, interp, extrap, subsysdim
    double precision, intent(in) :: version, delt, print_step, time, pmax, pmin, chatlevel, short
    character(len=50) :: t50
    t50 = title
    write (u, '(A)') ''
    write (u, '(A)') ' PARAMETERS:'
    write (u, '(1X,A18,A1,A50,A1)') ' TITLE          = ', "'", t50, "'"
    write (u, '(A18,G23.16)') ' VERSION        = ', version
    write (u, '(A18,G23.16)') ' TIME_STEP      = ', delt
    write (u, '(A18,G23.16)') ' PRINT_STEP     = ', print_step
    write (u, '(A18,G23.16)') ' SNAP_TIME      = ', time
    write (u, '(A19,I12)') ' SNAP_IIISNP    = ', istep
    write (u, '(A18,G23.16)') ' SCREEN_PMAX    = ', pmax
    write (u, '(A18,G23.16)') ' SCREEN_PMIN    = ', pmin
    if (nsubsys > 0) then
      write (u, '(A18,G23.16)') ' CHATTER_LEVEL  = ', chatlevel
      write (u, '(A18,G23.16)') ' SHORT_CIRCUIT  = ', short
      write (u, '(1X,A18,A1,A,A1)') ' SOLUTION       = ', "'", solution, "'"
      write (u, '(1X,A18,A1,A,A1)') ' DETECT_CHATTER = ', "'", detect, "'"
      write (u, '(1X,A18,A1,A,A1)') ' REMOVE_CHATTER = ', "'", remove, "'"
      write (u, '(1X,A18,A1,A,A1)') ' INTERPOLATE    = ', "'", interp, "'"
      write (u, '(1X,A18,A1,A,A1)') ' EXTRAPOLATE    = ', "'", extrap, "'"
    end if
    write (u, '(1X,A19,A1,A,A1)') ' USE_SUBSYSDIM   = ', "'", subsysdim, "'"
    write (u, '(A)') ' END:'
    write (u, '(A)') ''
  end subroutine section

end program dimension_parameter_formats
