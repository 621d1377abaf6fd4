! Independent transcription of a representative set of the numbered
! console messages as Fortran formatted writes. Its output is the fixture
! tests/fixtures/kernel/message_catalogue.txt; regenerate with
!   gfortran -o /tmp/mc message_catalogue.f90 && /tmp/mc > ../fixtures/kernel/message_catalogue.txt
! Each case starts with a line "=== <label>"; the fatal ones stop before
! the fatal stop's own lines.
program message_catalogue
  implicit none
  integer :: nda(70)
  character(len=72) :: line, fname

  nda = 1
  nda(1) = 37
  nda(2) = 5
  nda(3) = 4
  nda(4) = 3
  nda(5) = 6
  nda(6) = 2
  nda(8) = 20
  nda(10) = 12000
  nda(13) = 80
  nda(27) = 10
  nda(28) = 450
  nda(29) = 123456
  nda(30) = 1
  line = '   3   2   1.0E-3  0.25   /  bad winding'
  fname = 'runtime.snp'

  ! Fatal, no arguments.
  call case('4')
  call heading()
  write (6, '(/A)') ' **** END OF FILE REACHED! **** '
  call fatal()

  ! Fatal with the offending line, one integer.
  call case('24')
  call heading()
  write (6, '(/A/A,I4,A/A/A/A)') ' **** INVALID DATA LINE ****', '      CHECK MUTUAL DATA IN SS ', 7, ' .', &
    "     ( DID YOU REMEMBER THE TERMINATING '/' AT THE END OF ALL DATA LINES? )", &
    "     ( DID YOU PLACE A 'C' OR 'c' AT THE BEGINNING OF COMMENT CARDS? )", &
    "     ( DID YOU PLACE AN 'O' WHERE A '0' SHOULD HAVE BEEN? )"
  call offending(line)
  call fatal()

  ! Fatal with the dimension table and the offending line.
  call case('25')
  call heading()
  write (6, '(/A,I4,A,I3,A)') ' **** YOU HAVE OVER ', 4, ' PHASES IN A TRANSFORMER IN SUBSYSTEM ', 2, '! ****'
  call dimtable(nda)
  call offending(line)
  call fatal()

  call case('36')
  call heading()
  write (6, '(/A,I5,A,I3,A/A,I4,A)') ' **** ', 12345, ' TIME STEPS ARE REQUIRED FOR LINE ', 17, '! ****', &
    '       ONLY ', 999, ' HAVE BEEN DIMENSIONED!'
  call dimtable(nda)
  call offending(line)
  call fatal()

  ! Nothing of its own: the offending line alone.
  call case('35')
  call heading()
  call offending(line)
  call fatal()

  ! A number without a text of its own prints the first of its block.
  call case('50')
  call heading()
  write (6, '(A)') ' **** MAXIMUM OF 200 SEQUENTIAL COMMENT LINES ARE ALLOWED :( ****'
  call offending(line)
  call fatal()

  ! The dimension table alone, then the offending line.
  call case('464')
  call dimtable(nda)
  call offending(line)
  call fatal()

  ! Plain.
  call case('219')
  write (6, '(A,I3,A)') ' => This run is ', 42, '% complete.'

  call case('219-wide')
  write (6, '(A,I3,A)') ' => This run is ', 1000, '% complete.'

  call case('232')
  write (6, '(/A,I4,A,I2.2,A,I2.2)') ' KAVEL AC & DC Simulation run on ', 2024, '-', 3, '-', 9

  call case('233')
  write (6, '(A,I2.2,A,I2.2,A,I2.2//)') ' The Current Time is  ', 9, ':', 5, ':', 0

  call case('234')
  write (6, '(/A,A34)') '         Input file: ', fname

  call case('203')
  write (6, '(/A,I3,A,I8)') 'Number of Matrix Switchings in SS# ', 4, ' is: ', 1234567

  call case('205')
  write (6, '(A,I4,A,G14.8)') '      VAR(', 12, ') IS = ', -1234.5678d0

  call case('218')
  write (6, '(F11.6,A53)') 0.0125d0, fname

  call case('220')
  write (6, '(/A,G10.3,A,G10.3)') '          ', -2.0d0, '                                       ', 2.0d0

  call case('231')
  write (6, '(////A/A,F4.2/A/A/A/A)') '--------------------------------------------------------', &
    '    KAVEL(tm)  Version ', 4.4d0, '    Electromagnetic transients in power networks', &
    '    Nodal analysis at a fixed time step', '    with switching interpolated inside the step', &
    '--------------------------------------------------------'

  call case('242')
  write (6, '(/A,G11.4,A,G11.4,A)') ' **** SIN WAVE SIGNAL OF FREQ = ', 50.0d0, ' & AMPLITUDE ', 2.0d0, ' ****'

  call case('242-small')
  write (6, '(/A,G11.4,A,G11.4,A)') ' **** SIN WAVE SIGNAL OF FREQ = ', 0.05d0, ' & AMPLITUDE ', 123456.0d0, ' ****'

  call case('244')
  write (6, '(/A,I3,A,G11.4,A)') ' ****', 5, ' HARMONIC FUNCTION GENERATOR BASED ON F =', 60.0d0, ' ****'

  call case('247')
  write (6, '(A,I2,A,G11.4,A,G11.4)') ' ', 3, ' PERIODS OF ', 0.02d0, 'SECS START AT TIME =', 0.105d0

  call case('263')
  write (6, '(A,F6.2,A,F5.3,A)') ' FWAV22 MEASURING ', 230.0d0, 'KV BUS DETECTS', 0.0625d0, ' PU UNBALANCE'

  call case('276')
  write (6, '(A/A/A,I3,A)') ' ****** WARNING! TOO MANY POLE/ZEROES FOR THE', &
    'FREQUENCY DEPENDENT LINE MODEL HAVE BEEN ENTERED!', 'ONLY ', 15, ' POINTS WILL BE USED!'

  call case('278')
  write (6, '(/A/A)') ' IS CASE STARTING FROM DATA INPUT OR SNAPSHOT? ', ' ENTER 0 FOR DATA,  1 FOR SNAPSHOT:'

  call case('318')
  write (6, '(/A,G13.6,A/A)') ' THIS CASE WILL START AT T = ', 0.35d0, ' SECONDS', ' ENTER NEW FINISH TIME:'

  ! Continuing.
  call case('248')
  write (6, '(A/A)') ' **** YOU HAVE A MISTAKE IN THE SGEN11 ARGUMENTS! ****', &
    '      SGEN11 IS THEREFORE INOPERATIVE FOR THIS CASE'
  call continuing()

  call case('230')
  write (6, '(/A,I7,A/A)') ' **** WARNING!  --- ', 25, ' SNAP FILES WILL BE WRITTEN TO DIFFERENT FILES! ****', &
    '                MORE THAN 10 IS CONSIDERED EXCESSIVE !'
  call continuing()

  ! Fatal, above the data-file block.
  call case('401')
  write (6, '(/A/)') ' **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****'
  call fatal()

  call case('403')
  write (6, '(//A/A/A,A6,A//A,A6,A/A/A)') ' *************************************************', &
    ' ** DISCREPANCY FOUND BETWEEN ARRAY DIMENSIONING', ' PARAMETERS IN KAVEL MAINLINE AND SUBROUTINE ', 'DSMDYN', '!', &
    ' PROBABLE CAUSE : MAINLINE AND ', 'DSMDYN', ' WERE COMPILED', ' WITH DIFFERENT VERSIONS OF OXA.E!', &
    ' *************************************************'
  call fatal()

  call case('408')
  write (6, '(/A/A/A,I3,A,I3,A,I3,A,I3,A/)') ' **** CHECK INPUT DATA FOR ESYS65 ! ***', &
    ' IMPEDANCE Z1 IS < .001% OF BASE IMPEDANCE !', ' * ERROR IN ESYS65 CONNECTED TO NODES ', 11, ' ,', 12, ' AND ', 13, &
    ' IN SUBSYSTEM ', 4, ' *'
  call fatal()

  call case('416')
  write (6, '(A,G13.8,A)') ' VOLT BASE TOO LOW AT ', 1.0d-4, ' KV'
  call fatal()

contains

  subroutine case(label)
    character(len=*), intent(in) :: label
    write (6, '(2A)') '=== ', label
  end subroutine

  subroutine heading()
    write (6, '(/A)') ' **** ERROR IN READING OF DATA FILE!  ****'
  end subroutine

  subroutine continuing()
    write (6, '(/A/)') ' **** EXECUTION CONTINUING ****'
  end subroutine

  subroutine fatal()
    write (6, '(/A/)') ' **** EXECUTION TERMINATING  ****'
  end subroutine

  subroutine offending(text)
    character(len=72), intent(in) :: text
    write (6, '(/A/A//)') ' **** THE OFFENDING LINE IN THE DATA FILE IS: ****', text
  end subroutine

  subroutine dimtable(n)
    integer, intent(in) :: n(70)
    write (6, '(/A//)') ' **** DIMENSIONING EXCEEDED! ****'
    write (6, '(/A//A/A/A)') ' **** KAVEL IS CURRENTLY DIMENSIONED AS FOLLOWS: ****', &
      ' VARIABLE   CURRENT         DIMENSIONED                     ', &
      '   NAME      VALUE           QUANTITY                       ', repeat(' ', 62)
    write (6, 100) '    ND1     ', n(1), '    # of Nodes Per Subsystem                '
    write (6, 100) '    ND2     ', n(2), '    # of Subsystems                         '
    write (6, 100) '    ND3     ', n(3), '    # of Windings Per Transformer           '
    write (6, 100) '    ND4     ', n(4), '    # of Transformers                       '
    write (6, 100) '    ND5     ', n(5), '    # of Phases or Modes Per T-line         '
    write (6, 100) '    ND6     ', n(6), '    # of T-lines and Cables                 '
    write (6, 100) '    ND8     ', n(8), '    # of Pole/Zeroes for tline Curve Fit    '
    write (6, '(A)') ''
    write (6, 101) '    ND10  ', n(10), '    # of Stor Locations (STOR)              '
    write (6, 100) '    ND13    ', n(13), '    # of PGB Output Channels                '
    write (6, 101) '    ND27  ', n(27), '    # of Logical Stor Locations (STORL)     '
    write (6, 101) '    ND28  ', n(28), '    # of Integer Stor Locations (STORI)     '
    write (6, 101) '    ND29  ', n(29), '    # of Real    Stor Locations (STORF)     '
    write (6, 101) '    ND30  ', n(30), '    # of Complex Stor Locations (STORC)     '
    write (6, '(/A/A/A)') ' IF ANY OF THESE DIMENSIONS HAVE BEEN EXCEEDED, THEN', &
      ' YOU MAY HAVE SOME CUSTOM MODELS WITH IMPROPER MIRVO SCRIPT', ' DIRECTIVES.'
100 format(A, I4, A)
101 format(A, I6, A)
  end subroutine

end program
