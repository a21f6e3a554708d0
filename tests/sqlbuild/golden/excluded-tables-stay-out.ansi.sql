SELECT 
  a.x
FROM 
  t4 d
  LEFT OUTER JOIN t2 b ON d.k = b.k, 
  t1 a