~VERSION INFORMATION
 VERS.                 2.0 :   CWLS LOG ASCII STANDARD -VERSION 2.0
 WRAP.                 YES :   ONE LINE PER DEPTH STEP
~WELL INFORMATION
#MNEM.UNIT       DATA                  DESCRIPTION
 STRT.M          1670.0000            :START DEPTH
 STOP.M          1669.7500            :STOP DEPTH
 STEP.M          -0.1250              :STEP
 NULL.           -999.25              :NULL VALUE
 COMP.           ANY OIL COMPANY INC. :COMPANY
 WELL.           AAAAA_2 : WELL
 FLD .           WILDCAT : FIELD
 LOC .           12-34-12-34W5M       :LOCATION
 SRVC.           ANY LOGGING COMPANY INC. : SERVICE COMPANY
 DATE.           13-DEC-86 : LOG DATE
 UWI .           100123401234W500 : UNIQUE WELL ID
 XCOORD.M        512000.5             :X
 YCOORD.M        6100200.25           :Y
~PARAMETER INFORMATION
 BHT .DEGC   35.5000 : BOTTOM HOLE TEMPERATURE
 EKB .M          120.5                :KELLY BUSHING
 EGL .M          110 : GROUND
~CURVE INFORMATION
 DEPT.M                      :  1  DEPTH
 DT  .US/M                   :  2  SONIC TRANSIT TIME
 RHOB.K/M3                   :  3  BULK DENSITY
 NPHI.V/V                    :  4   NEUTRON POROSITY
~A
 1670.000
   123.450 2550.000
    0.450
 1669.875
   -999.25 2550.000    0.450
